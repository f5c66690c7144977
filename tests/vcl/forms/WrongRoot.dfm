object Form3: TForm3
  Caption = 'x'
end
