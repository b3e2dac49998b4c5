object Form1: TThrowingForm
  Left = 200
  Top = 150
  Width = 300
  Height = 200
  Caption = 'Ausnahme aus einem Klick'
  object B_other: TButton
    Left = 16
    Top = 16
    Width = 120
    Height = 30
    Caption = 'Nichts'
    TabOrder = 0
  end
  object B_throw: TButton
    Left = 16
    Top = 64
    Width = 120
    Height = 30
    Caption = 'Ausnahme'
    TabOrder = 1
    OnClick = B_throwClick
  end
end
