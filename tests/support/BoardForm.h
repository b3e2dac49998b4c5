// A small form of the controls a board's window is made of, for the window tests of both
// backends: one LED, a push button that tells its press and release, another button, and a
// bounded log. It records the events its handlers get, in order.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace boardform {

constexpr int LogBound = 5; // the log's MaxItems as stored
constexpr int LedSize = 25;

// A board's controls: one LED, two push buttons, a log; the events they send, in order.
class BoardForm : public TForm
{
public:
    explicit BoardForm(std::string_view description = Description) : TForm(nullptr)
    {
        LoadDescription(this, description, Published);
    }

    void P2Down(TObject* Sender) { Record("down", Sender); }
    void P2Up(TObject* Sender) { Record("up", Sender); }
    void P2Click(TObject* Sender) { Record("click", Sender); }

    TShape* LED0 = nullptr;
    TButton* B_P2_0 = nullptr;
    TButton* B_other = nullptr;
    TListBox* Log = nullptr;
    std::vector<std::string> events;
    std::function<void()> onDown;

    static constexpr std::string_view Description = R"(object Board: TBoardForm
  Width = 400
  Height = 300
  Caption = 'Platine'
  object LED0: TShape
    Left = 8
    Top = 8
    Width = 25
    Height = 25
    Shape = stCircle
    Brush.Color = clMaroon
    Hint = 'P0.0'
  end
  object B_P2_0: TButton
    Left = 8
    Top = 40
    Width = 60
    Height = 25
    Caption = 'P2.0'
    TabOrder = 0
    OnClick = P2Click
    OnMouseDown = P2Down
    OnMouseUp = P2Up
  end
  object B_other: TButton
    Left = 80
    Top = 40
    Width = 60
    Height = 25
    Caption = 'anderer'
    TabOrder = 1
  end
  object Log: TListBox
    Left = 8
    Top = 80
    Width = 300
    Height = 60
    Font.Name = 'Courier New'
    Font.Pitch = fpFixed
    Font.Height = -12
    MaxItems = 5
    TabOrder = 2
  end
end
)";

private:
    void Record(const char* what, TObject* Sender)
    {
        events.push_back(Sender == B_P2_0 ? what : std::string(what) + " from another");
        if (std::string(what) == "down" && onDown)
            onDown();
    }

    static const TPublished<BoardForm> Published;
};

inline const TPublished<BoardForm> BoardForm::Published = {
    .Fields = {{"LED0", &BoardForm::LED0},
               {"B_P2_0", &BoardForm::B_P2_0},
               {"B_other", &BoardForm::B_other},
               {"Log", &BoardForm::Log}},
    .Handlers = {{"P2Down", &BoardForm::P2Down},
                 {"P2Up", &BoardForm::P2Up},
                 {"P2Click", &BoardForm::P2Click}},
};

} // namespace boardform
