object Faulty: TUnknownHandlerForm
  Caption = 'x'
  object Ticker: TTimer
    Interval = 10
    OnTimer = TickerTick
  end
end
