object BoardForm: TBoardForm
  Left = 0
  Top = 0
  Width = 464
  Height = 500
  Caption = 'Virtuelle Platine'
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  Font.Color = clWindowText
  Font.Style = []
  PixelsPerInch = 96
  object GB_leds: TGroupBox
    Left = 8
    Top = 8
    Width = 432
    Height = 88
    Caption = 'LEDs an Port 0'
    object LED0: TShape
      Left = 22
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.0'
    end
    object LED1: TShape
      Left = 74
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.1'
    end
    object LED2: TShape
      Left = 126
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.2'
    end
    object LED3: TShape
      Left = 178
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.3'
    end
    object LED4: TShape
      Left = 230
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.4'
    end
    object LED5: TShape
      Left = 282
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.5'
    end
    object LED6: TShape
      Left = 334
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.6'
    end
    object LED7: TShape
      Left = 386
      Top = 20
      Width = 25
      Height = 25
      Shape = stCircle
      Brush.Color = clMaroon
      Hint = 'P0.7'
    end
    object L_P0_0: TLabel
      Left = 23
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.0'
    end
    object L_P0_1: TLabel
      Left = 75
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.1'
    end
    object L_P0_2: TLabel
      Left = 127
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.2'
    end
    object L_P0_3: TLabel
      Left = 179
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.3'
    end
    object L_P0_4: TLabel
      Left = 231
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.4'
    end
    object L_P0_5: TLabel
      Left = 283
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.5'
    end
    object L_P0_6: TLabel
      Left = 335
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.6'
    end
    object L_P0_7: TLabel
      Left = 387
      Top = 48
      Width = 24
      Height = 13
      Caption = 'P0.7'
    end
    object L_port0: TLabel
      Left = 12
      Top = 68
      Width = 73
      Height = 13
      Caption = 'Port 0 = 0x00'
    end
  end
  object GB_buttons: TGroupBox
    Left = 8
    Top = 104
    Width = 432
    Height = 112
    Caption = 'Taster an Port 2'
    TabOrder = 0
    object B_P2_0: TButton
      Left = 12
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.0'
      TabOrder = 0
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch0: TCheckBox
      Left = 12
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 1
      OnClick = LatchClick
    end
    object B_P2_1: TButton
      Left = 64
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.1'
      TabOrder = 2
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch1: TCheckBox
      Left = 64
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 3
      OnClick = LatchClick
    end
    object B_P2_2: TButton
      Left = 116
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.2'
      TabOrder = 4
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch2: TCheckBox
      Left = 116
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 5
      OnClick = LatchClick
    end
    object B_P2_3: TButton
      Left = 168
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.3'
      TabOrder = 6
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch3: TCheckBox
      Left = 168
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 7
      OnClick = LatchClick
    end
    object B_P2_4: TButton
      Left = 220
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.4'
      TabOrder = 8
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch4: TCheckBox
      Left = 220
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 9
      OnClick = LatchClick
    end
    object B_P2_5: TButton
      Left = 272
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.5'
      TabOrder = 10
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch5: TCheckBox
      Left = 272
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 11
      OnClick = LatchClick
    end
    object B_P2_6: TButton
      Left = 324
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.6'
      TabOrder = 12
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch6: TCheckBox
      Left = 324
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 13
      OnClick = LatchClick
    end
    object B_P2_7: TButton
      Left = 376
      Top = 20
      Width = 46
      Height = 25
      Caption = 'P2.7'
      TabOrder = 14
      OnClick = ButtonClick
      OnMouseDown = ButtonDown
      OnMouseUp = ButtonUp
    end
    object CB_latch7: TCheckBox
      Left = 376
      Top = 50
      Width = 50
      Height = 17
      Caption = 'rasten'
      TabOrder = 15
      OnClick = LatchClick
    end
    object L_port2: TLabel
      Left = 12
      Top = 72
      Width = 73
      Height = 13
      Caption = 'Port 2 = 0x00'
    end
    object L_buttonsHint: TLabel
      Left = 12
      Top = 90
      Width = 392
      Height = 13
      Caption = 'Taster halten; mit „rasten“ bleibt er bis zum nächsten Klick gedrückt.'
    end
  end
  object CB_noReply: TCheckBox
    Left = 16
    Top = 224
    Width = 200
    Height = 17
    Caption = 'Platine antwortet nicht'
    TabOrder = 1
    OnClick = NoReplyClick
  end
  object GB_log: TGroupBox
    Left = 8
    Top = 248
    Width = 432
    Height = 176
    Caption = 'Was auf der Leitung ankommt'
    TabOrder = 2
    object LB_log: TListBox
      Left = 8
      Top = 18
      Width = 416
      Height = 150
      Font.Name = 'Courier New'
      Font.Pitch = fpFixed
      Font.Height = -12
      MaxItems = 2000
      TabOrder = 0
    end
  end
  object L_line: TLabel
    Left = 8
    Top = 432
    Width = 432
    Height = 13
    Caption = ''
  end
  object L_state: TLabel
    Left = 8
    Top = 448
    Width = 432
    Height = 13
    Caption = ''
  end
end
