object Faulty: TUnknownEventForm
  object Ticker: TTimer
    OnClick = TickerTimer
  end
end
