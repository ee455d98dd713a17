object Form1: TForm1
  Caption = 'it''s' + #20013#25991 +
    ' more'
  Font.Style = [fsBold, fsItalic]
  object Memo1: TMemo
    Lines.Strings = (
      'one'
      #9'two')
    Color = clWindow
  end
  object Button1: TButton
    OnClick = Button1Click
  end
  object Memo2: TMemo
    Width = -1
  end
end
