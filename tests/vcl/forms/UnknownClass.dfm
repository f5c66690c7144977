object Faulty: TUnknownClassForm
  Caption = 'x'
  object Button1: TButton
  end
end
