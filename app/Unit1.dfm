object Form1: TForm1
  Left = 192
  Top = 114
  Width = 979
  Height = 563
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Memo1: TMemo
    AccessibleName = 'Results'
    AccessibleDescription = 'Each press adds the values of c2 and a as two new lines'
    Left = 280
    Top = 48
    Width = 321
    Height = 153
    ImeName = '中文 (简体) - 搜狗拼音输入法'
    Lines.Strings = (
      'Memo1')
    TabOrder = 0
  end
  object Button1: TButton
    AccessibleDescription = 'Runs the script and adds the values of c2 and a to the results'
    Left = 184
    Top = 208
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 1
    OnClick = Button1Click
  end
  object Memo2: TMemo
    AccessibleName = 'Script'
    AccessibleDescription = 'The Lua 5.1 script that a press of Button1 runs'
    Left = 24
    Top = 48
    Width = 225
    Height = 153
    ImeName = '中文 (简体) - 搜狗拼音输入法'
    Lines.Strings = (
      'var = 110/88;\n  a=2;')
    TabOrder = 2
  end
end
