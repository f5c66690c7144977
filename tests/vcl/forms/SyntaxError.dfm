object Faulty: TSyntaxErrorForm
  Left = 0
  Top = 0
  Caption 'no equals sign'
end
