object FailingForm: TFailingForm
  Caption = 'Never shown'
  ClientHeight = 10
  ClientWidth = 10
end
