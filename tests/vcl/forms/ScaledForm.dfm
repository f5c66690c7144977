object ScaledForm: TScaledForm
  Caption = 'Scaled'#10
  ClientHeight = 150
  ClientWidth = 300
  Color = 255
  Font.Charset = 129
  Font.Color = clBlack
  Font.Height = -15
  Font.Name = 'Courier New'
  Font.Style = [fsBold, fsItalic]
  PixelsPerInch = 120
  TextHeight = 16
end
