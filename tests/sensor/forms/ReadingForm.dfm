object ReadingForm: TReadingForm
  Caption = 'Reading'
  object Clock: TTimer
    Interval = 10
    OnTimer = ClockTimer
  end
end
