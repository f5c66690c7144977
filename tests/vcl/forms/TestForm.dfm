object TestForm: TTestForm
  Left = 12
  Top = -3
  Caption = 'It'#39's a test'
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
  object Ticker: TTimer
    Interval = 10
    OnTimer = TickerTimer
  end
  object Idle: TTimer
    Enabled = False
    Interval = 10
    OnTimer = IdleTimer
  end
end
