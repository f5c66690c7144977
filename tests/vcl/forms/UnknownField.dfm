object Faulty: TUnknownFieldForm
  Caption = 'x'
  object Clock: TTimer
    Interval = 10
  end
end
