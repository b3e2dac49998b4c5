/*
 * Shows the board's output port as eight lamps and turns eight buttons into its input byte. The
 * constructor loads the form's description and then sorts the controls into arrays indexed by line
 * number, through which the handlers find the bit a control stands for. Every button or latch
 * change that counts recomputes the whole byte, shows it and hands it to OnInputs. In the other
 * direction ShowEvent logs what happened on the line and updates the state text or the lamps.
 */
#include "BoardForm.h"

#include "EventText.h"

#include <cstdio>

// The extern keeps this a declaration; a plain const at namespace scope would define a separate
// object local to this file.
extern const std::string_view BoardFormDescription;

namespace {

constexpr TColor LitColor = clRed;
constexpr TColor DarkColor = clMaroon;

// A socket's line while no program is connected.
const String WaitingText = "wartet auf ein Programm";

// PortValue(2, 5) gives "Port 2 = 0x05". The buffer has room for any int as the port number.
String PortValue(int port, std::uint8_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "Port %d = 0x%02X", port, unsigned(value));
    return text;
}

} // namespace

// Hands LoadDescription the form's controls and handlers by name, as pointers to members.
const TPublished<TBoardForm> TBoardForm::Published = {
    .Fields = {
               {"GB_leds", &TBoardForm::GB_leds},
               {"LED0", &TBoardForm::LED0},
               {"LED1", &TBoardForm::LED1},
               {"LED2", &TBoardForm::LED2},
               {"LED3", &TBoardForm::LED3},
               {"LED4", &TBoardForm::LED4},
               {"LED5", &TBoardForm::LED5},
               {"LED6", &TBoardForm::LED6},
               {"LED7", &TBoardForm::LED7},
               {"L_P0_0", &TBoardForm::L_P0_0},
               {"L_P0_1", &TBoardForm::L_P0_1},
               {"L_P0_2", &TBoardForm::L_P0_2},
               {"L_P0_3", &TBoardForm::L_P0_3},
               {"L_P0_4", &TBoardForm::L_P0_4},
               {"L_P0_5", &TBoardForm::L_P0_5},
               {"L_P0_6", &TBoardForm::L_P0_6},
               {"L_P0_7", &TBoardForm::L_P0_7},
               {"L_port0", &TBoardForm::L_port0},
               {"GB_buttons", &TBoardForm::GB_buttons},
               {"B_P2_0", &TBoardForm::B_P2_0},
               {"CB_latch0", &TBoardForm::CB_latch0},
               {"B_P2_1", &TBoardForm::B_P2_1},
               {"CB_latch1", &TBoardForm::CB_latch1},
               {"B_P2_2", &TBoardForm::B_P2_2},
               {"CB_latch2", &TBoardForm::CB_latch2},
               {"B_P2_3", &TBoardForm::B_P2_3},
               {"CB_latch3", &TBoardForm::CB_latch3},
               {"B_P2_4", &TBoardForm::B_P2_4},
               {"CB_latch4", &TBoardForm::CB_latch4},
               {"B_P2_5", &TBoardForm::B_P2_5},
               {"CB_latch5", &TBoardForm::CB_latch5},
               {"B_P2_6", &TBoardForm::B_P2_6},
               {"CB_latch6", &TBoardForm::CB_latch6},
               {"B_P2_7", &TBoardForm::B_P2_7},
               {"CB_latch7", &TBoardForm::CB_latch7},
               {"L_port2", &TBoardForm::L_port2},
               {"L_buttonsHint", &TBoardForm::L_buttonsHint},
               {"CB_noReply", &TBoardForm::CB_noReply},
               {"GB_log", &TBoardForm::GB_log},
               {"LB_log", &TBoardForm::LB_log},
               {"L_line", &TBoardForm::L_line},
               {"L_state", &TBoardForm::L_state},
    },
    .Handlers = {{"ButtonDown", &TBoardForm::ButtonDown},
                 {"ButtonUp", &TBoardForm::ButtonUp},
                 {"ButtonClick", &TBoardForm::ButtonClick},
                 {"LatchClick", &TBoardForm::LatchClick},
                 {"NoReplyClick", &TBoardForm::NoReplyClick}},
};

TBoardForm::TBoardForm(TComponent* Owner) : TForm(Owner)
{
    LoadDescription(this, BoardFormDescription, Published);
    // Copies the control pointers, so this has to follow LoadDescription. The position in each
    // array is the line number and thus the bit: LED3 shows bit 3.
    leds_ = {LED0, LED1, LED2, LED3, LED4, LED5, LED6, LED7};
    buttons_ = {B_P2_0, B_P2_1, B_P2_2, B_P2_3, B_P2_4, B_P2_5, B_P2_6, B_P2_7};
    latches_ = {CB_latch0, CB_latch1, CB_latch2, CB_latch3,
                CB_latch4, CB_latch5, CB_latch6, CB_latch7};
}

// A button and its latch box give the same line. Any other sender gives -1, which the handlers
// ignore.
int TBoardForm::LineOf(TObject* Sender) const
{
    for (int line = 0; line < 8; ++line)
        if (Sender == buttons_[line] || Sender == latches_[line])
            return line;
    return -1;
}

std::uint8_t TBoardForm::Inputs() const
{
    std::uint8_t inputs = 0;
    for (int line = 0; line < 8; ++line) {
        const bool pressed =
            latches_[line]->Checked() ? buttons_[line]->Down() : ((held_ >> line) & 1) != 0;
        if (pressed)
            inputs |= std::uint8_t(1u << line);
    }
    return inputs;
}

void TBoardForm::InputsChanged()
{
    const std::uint8_t inputs = Inputs();
    L_port2->SetCaption(PortValue(2, inputs));
    // The handler is optional, and it is called even if the byte is the same as before.
    if (OnInputs)
        OnInputs(inputs);
}

void TBoardForm::ButtonDown(TObject* Sender)
{
    if (const int line = LineOf(Sender); line >= 0) {
        // Recorded for a latched line too, though Inputs() does not look at this bit while the
        // latch is checked.
        held_ |= std::uint8_t(1u << line);
        InputsChanged();
    }
}

void TBoardForm::ButtonUp(TObject* Sender)
{
    if (const int line = LineOf(Sender); line >= 0) {
        held_ &= std::uint8_t(~(1u << line));
        InputsChanged();
    }
}

void TBoardForm::ButtonClick(TObject* Sender)
{
    // A latched button changes with each click (mouse, Space or Enter); one not latched is
    // pressed only while held.
    const int line = LineOf(Sender);
    if (line < 0 || !latches_[line]->Checked())
        return;
    buttons_[line]->SetDown(!buttons_[line]->Down());
    InputsChanged();
}

void TBoardForm::LatchClick(TObject* Sender)
{
    const int line = LineOf(Sender);
    if (line < 0)
        return;
    // Unlatching releases the button, so it does not go on looking pressed while the input follows
    // held_ again. Checking the box leaves the button as it is.
    if (!latches_[line]->Checked())
        buttons_[line]->SetDown(false);
    InputsChanged();
}

void TBoardForm::NoReplyClick(TObject* /*Sender*/)
{
    if (OnNoReply)
        OnNoReply(CB_noReply->Checked());
}

// Latches down the lines whose bits are set; a zero bit leaves its line alone instead of releasing
// it. It makes no call to OnInputs itself, so the caller has to see that the board gets the same
// inputs.
void TBoardForm::LatchInputs(std::uint8_t inputs)
{
    for (int line = 0; line < 8; ++line) {
        if (((inputs >> line) & 1) == 0)
            continue;
        latches_[line]->SetChecked(true);
        buttons_[line]->SetDown(true);
    }
    L_port2->SetCaption(PortValue(2, Inputs()));
}

void TBoardForm::ShowLine(const std::string& description, bool waitsForClient)
{
    L_line->SetCaption(description);
    // An empty text also clears whatever state an earlier line left behind.
    L_state->SetCaption(waitsForClient ? WaitingText : String());
}

// Every event is logged first. Events about the line set the state text and return; only frames go
// on to the code after the switch.
void TBoardForm::ShowEvent(const boardsim::LineEvent& event)
{
    using Kind = boardsim::LineEvent::Kind;
    LB_log->Items.Add(boardsim::LogLine(event));
    switch (event.kind) {
    case Kind::Frame:
        break;
    case Kind::HungUp:
        L_state->SetCaption("aufgelegt");
        return;
    case Kind::LineLost:
        L_state->SetCaption("verloren");
        return;
    case Kind::ClientCame:
        L_state->SetCaption("verbunden mit " + event.client);
        return;
    case Kind::ClientLeft:
        L_state->SetCaption(WaitingText);
        return;
    }
    // Queries and dropped bytes leave the outputs as they were, so they appear in the log alone.
    if (event.frame.kind != boardsim::Frame::Kind::SetPort0)
        return;
    // Takes the value from the event, so the lamps match the frame just logged. A value of 81
    // lights LED0 and LED7 and darkens the other six.
    for (int line = 0; line < 8; ++line)
        leds_[line]->SetBrush({((event.frame.value >> line) & 1) != 0 ? LitColor : DarkColor});
    L_port0->SetCaption(PortValue(0, event.frame.value));
}
