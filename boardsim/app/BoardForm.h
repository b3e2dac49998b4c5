// The board's window: the port-0 LEDs, the port-2 push buttons (held, or latched by a click),
// whether the board answers, the log of the line and the line's state. It lives on the window's
// thread; the board's events reach it through TThread::Queue, in the order they happened.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "VirtualBoard.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The controls are fields filled by name from the stored form description (BoardForm.dfm).
class TBoardForm : public TForm
{
public:
    explicit TBoardForm(TComponent* Owner);

    // The port-2 lines the buttons hold now: a held button's, a latched button's while down.
    std::uint8_t Inputs() const;
    // Latches the buttons whose lines are set, as if each had been latched and clicked by hand.
    void LatchInputs(std::uint8_t inputs);
    // The line's name; a socket's line starts out waiting for a program.
    void ShowLine(const std::string& description, bool waitsForClient);
    void ShowEvent(const boardsim::LineEvent& event);

    // Told whenever the buttons change what port 2 reads, and when the board is to stop or
    // start answering.
    std::function<void(std::uint8_t inputs)> OnInputs;
    std::function<void(bool noReply)> OnNoReply;

    TGroupBox* GB_leds = nullptr;
    TShape* LED0 = nullptr;
    TShape* LED1 = nullptr;
    TShape* LED2 = nullptr;
    TShape* LED3 = nullptr;
    TShape* LED4 = nullptr;
    TShape* LED5 = nullptr;
    TShape* LED6 = nullptr;
    TShape* LED7 = nullptr;
    TLabel* L_P0_0 = nullptr;
    TLabel* L_P0_1 = nullptr;
    TLabel* L_P0_2 = nullptr;
    TLabel* L_P0_3 = nullptr;
    TLabel* L_P0_4 = nullptr;
    TLabel* L_P0_5 = nullptr;
    TLabel* L_P0_6 = nullptr;
    TLabel* L_P0_7 = nullptr;
    TLabel* L_port0 = nullptr;
    TGroupBox* GB_buttons = nullptr;
    TButton* B_P2_0 = nullptr;
    TCheckBox* CB_latch0 = nullptr;
    TButton* B_P2_1 = nullptr;
    TCheckBox* CB_latch1 = nullptr;
    TButton* B_P2_2 = nullptr;
    TCheckBox* CB_latch2 = nullptr;
    TButton* B_P2_3 = nullptr;
    TCheckBox* CB_latch3 = nullptr;
    TButton* B_P2_4 = nullptr;
    TCheckBox* CB_latch4 = nullptr;
    TButton* B_P2_5 = nullptr;
    TCheckBox* CB_latch5 = nullptr;
    TButton* B_P2_6 = nullptr;
    TCheckBox* CB_latch6 = nullptr;
    TButton* B_P2_7 = nullptr;
    TCheckBox* CB_latch7 = nullptr;
    TLabel* L_port2 = nullptr;
    TLabel* L_buttonsHint = nullptr;
    TCheckBox* CB_noReply = nullptr;
    TGroupBox* GB_log = nullptr;
    TListBox* LB_log = nullptr;
    TLabel* L_line = nullptr;
    TLabel* L_state = nullptr;

    void ButtonDown(TObject* Sender);
    void ButtonUp(TObject* Sender);
    void ButtonClick(TObject* Sender);
    void LatchClick(TObject* Sender);
    void NoReplyClick(TObject* Sender);

private:
    int LineOf(TObject* Sender) const;
    void InputsChanged();

    std::array<TShape*, 8> leds_{};
    std::array<TButton*, 8> buttons_{};
    std::array<TCheckBox*, 8> latches_{};
    std::uint8_t held_ = 0; // the buttons held down by the mouse, latched or not

    static const TPublished<TBoardForm> Published;
};
