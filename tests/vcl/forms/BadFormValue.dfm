object Faulty: TBadFormValueForm
  ClientWidth = 'wide'
end
