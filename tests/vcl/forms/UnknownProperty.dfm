object Faulty: TUnknownPropertyForm
  Caption = 'x'
  object Ticker: TTimer
    Intervall = 10
  end
end
