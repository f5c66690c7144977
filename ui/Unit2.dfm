object Form2: TForm2
  Left = 0
  Top = 0
  Caption = 'GPU Zarno..'
  ClientHeight = 127
  ClientWidth = 382
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  object Timer1: TTimer
    Interval = 200
    OnTimer = Timer1Timer
  end
end
