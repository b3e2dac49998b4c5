// The virtual board's window, the same cases on every window backend: each harness links this
// file with its own reading and driving of the toolkit (see BoardWindowCases.h).
#include "BoardWindowCases.h"

#include "ControlTree.h"
#include "EventText.h"
#include "StoredForm.h"
#include "WindowTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

void PrintTo(const TBounds& bounds, std::ostream* out)
{
    *out << "{" << bounds.Left << ", " << bounds.Top << ", " << bounds.Width << ", "
         << bounds.Height << "}";
}

namespace {

using boardsim::Frame;
using boardsim::LineEvent;
using Told = std::vector<int>; // the inputs told, as numbers in a failure's message

constexpr TColor Lit = clRed;
constexpr TColor Dark = clMaroon;

std::string PortText(int port, std::uint8_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "Port %d = 0x%02X", port, unsigned(value));
    return text;
}

LineEvent LineChange(LineEvent::Kind kind, std::string client = {})
{
    LineEvent event;
    event.kind = kind;
    event.client = std::move(client);
    return event;
}

// AA 55 value, as the board's thread reports it; each a millisecond after the one before, so
// that every line of the log is a line of its own.
LineEvent SetPort0(int index, std::uint8_t value)
{
    LineEvent event;
    event.at = std::chrono::system_clock::time_point{} + std::chrono::milliseconds(index);
    event.frame = {Frame::Kind::SetPort0, {0xAA, 0x55, value}, value};
    return event;
}

// Whether the control is of the class the description names.
bool OfClass(const TWinControl* control, const std::string& className)
{
    const std::map<std::string, std::function<bool(const TWinControl*)>> classes = {
        {"TButton", [](auto* c) { return dynamic_cast<const TButton*>(c) != nullptr; }},
        {"TCheckBox", [](auto* c) { return dynamic_cast<const TCheckBox*>(c) != nullptr; }},
        {"TLabel", [](auto* c) { return dynamic_cast<const TLabel*>(c) != nullptr; }},
        {"TGroupBox", [](auto* c) { return dynamic_cast<const TGroupBox*>(c) != nullptr; }},
        {"TShape", [](auto* c) { return dynamic_cast<const TShape*>(c) != nullptr; }},
        {"TListBox", [](auto* c) { return dynamic_cast<const TListBox*>(c) != nullptr; }},
    };
    const auto found = classes.find(className);
    return found != classes.end() && found->second(control);
}

int CountControls(const TWinControl& holder)
{
    int count = 0;
    for (const auto& control : holder.Controls())
        count += 1 + CountControls(*control);
    return count;
}

// The real window, shown, with what its callbacks are told recorded in order.
class BoardWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        harness = MakeBoardWindowHarness();
        form = std::make_unique<TBoardForm>(Application);
        form->OnInputs = [this](std::uint8_t inputs) { told.push_back(inputs); };
        form->OnNoReply = [this](bool noReply) { noReplies.push_back(noReply); };
        ASSERT_TRUE(harness->Show(form.get()));
    }

    TButton* Button(int line) const
    {
        return dynamic_cast<TButton*>(FindControl(*form, "B_P2_" + std::to_string(line)));
    }
    TCheckBox* Latch(int line) const
    {
        return dynamic_cast<TCheckBox*>(FindControl(*form, "CB_latch" + std::to_string(line)));
    }
    TShape* Led(int line) const
    {
        return dynamic_cast<TShape*>(FindControl(*form, "LED" + std::to_string(line)));
    }
    std::string Port2Shown() const { return harness->ShownText(form->L_port2); }

    std::unique_ptr<BoardWindowHarness> harness;
    std::unique_ptr<TBoardForm> form;
    Told told;
    std::vector<bool> noReplies;
};

// The window against its description: every control of the class stored, inside the holder
// stored, at the place stored (labels grow to their text, never shrink), showing the German
// text stored.
TEST_F(BoardWindow, EveryControlAtItsStoredPlaceWithItsStoredText)
{
    using storedform::Integer;
    using storedform::Property;
    const auto stored = harness->StoredForm();
    EXPECT_EQ(form->Name, stored.name);
    EXPECT_EQ(harness->ShownText(form.get()), Property(stored, "Caption")->text);
    EXPECT_EQ(harness->OuterFrame(form.get()),
              (TBounds{*Integer(stored, "Left"), *Integer(stored, "Top"),
                       harness->Scaled(*Integer(stored, "Width")),
                       harness->Scaled(*Integer(stored, "Height"))}));

    std::vector<storedform::Control> controls;
    storedform::Collect(stored, controls);
    EXPECT_EQ(CountControls(*form), int(controls.size())) << "controls the description lacks";
    for (const auto& [object, parent] : controls) {
        SCOPED_TRACE(object->name);
        const TWinControl* control = FindControl(*form, object->name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(OfClass(control, object->className)) << object->className;
        const TWinControl* holder = FindControl(*form, parent);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(control->Parent(), holder);
        EXPECT_TRUE(harness->HeldBy(control, holder));

        const TBounds place = harness->Placed(control);
        EXPECT_EQ(place.Left, harness->Scaled(*Integer(*object, "Left")));
        EXPECT_EQ(place.Top, harness->Scaled(*Integer(*object, "Top")));
        EXPECT_EQ(place.Height, harness->Scaled(*Integer(*object, "Height")));
        if (object->className == "TLabel") {
            EXPECT_GE(place.Width, harness->Scaled(*Integer(*object, "Width")));
        } else {
            EXPECT_EQ(place.Width, harness->Scaled(*Integer(*object, "Width")));
        }
        const TBounds client = harness->ClientArea(holder);
        EXPECT_TRUE(place.Left >= 0 && place.Top >= 0 && place.Left + place.Width <= client.Width &&
                    place.Top + place.Height <= client.Height)
            << "clipped by its holder";

        const auto* text = Property(*object, object->className == "TShape" ? "Hint" : "Caption");
        EXPECT_EQ(harness->ShownText(control), text ? text->text : "");
        EXPECT_TRUE(harness->Visible(control));
    }
    // The log keeps as many lines as the description allows.
    const auto log = std::find_if(controls.begin(), controls.end(),
                                  [](const auto& c) { return c.object->name == "LB_log"; });
    ASSERT_NE(log, controls.end());
    EXPECT_EQ(form->LB_log->MaxItems(), Integer(*log->object, "MaxItems"));
}

// Held with the mouse, each button stands for its line while held, and only then.
TEST_F(BoardWindow, AHeldButtonHoldsItsLine)
{
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE("B_P2_" + std::to_string(line));
        const int value = 1 << line;
        told.clear();
        harness->Press(Button(line));
        EXPECT_EQ(told, Told{value});
        EXPECT_EQ(int(form->Inputs()), value);
        EXPECT_EQ(Port2Shown(), PortText(2, std::uint8_t(value)));
        harness->Release(Button(line));
        EXPECT_EQ(told, (Told{value, 0x00}));
        EXPECT_EQ(int(form->Inputs()), 0x00);
        EXPECT_EQ(Port2Shown(), "Port 2 = 0x00");
        EXPECT_FALSE(Button(line)->Down());
    }
}

// With its latch ticked, a button changes with each click and stays as it is between clicks;
// held buttons beside it add their lines; unticking the latch lets it up.
TEST_F(BoardWindow, ALatchedButtonChangesWithEachClick)
{
    enum Act
    {
        Press,
        Release,
        Click
    };
    const struct
    {
        const char* what;
        Act act;
        const char* control;
        int inputs; // what port 2 reads: the form's, the last told, the label's
        const char* port2;
        bool latched; // CB_latch5 ticked
        bool down;    // B_P2_5 shown pressed in
    } steps[] = {
        {"latch ticked", Click, "CB_latch5", 0x00, "Port 2 = 0x00", true, false},
        {"clicked down", Click, "B_P2_5", 0x20, "Port 2 = 0x20", true, true},
        {"a held one beside it", Press, "B_P2_2", 0x24, "Port 2 = 0x24", true, true},
        {"the held one let go", Release, "B_P2_2", 0x20, "Port 2 = 0x20", true, true},
        {"clicked up", Click, "B_P2_5", 0x00, "Port 2 = 0x00", true, false},
        {"clicked down again", Click, "B_P2_5", 0x20, "Port 2 = 0x20", true, true},
        {"latch unticked lets it up", Click, "CB_latch5", 0x00, "Port 2 = 0x00", false, false},
        {"held again, unlatched", Press, "B_P2_5", 0x20, "Port 2 = 0x20", false, false},
        {"let go", Release, "B_P2_5", 0x00, "Port 2 = 0x00", false, false},
    };
    int before = form->Inputs();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const TWinControl* control = FindControl(*form, step.control);
        ASSERT_NE(control, nullptr);
        told.clear();
        switch (step.act) {
        case Press:
            harness->Press(control);
            break;
        case Release:
            harness->Release(control);
            break;
        case Click:
            harness->Click(control);
            break;
        }
        EXPECT_EQ(int(form->Inputs()), step.inputs);
        if (step.inputs != before) {
            ASSERT_FALSE(told.empty()) << "the change was not told";
            EXPECT_EQ(told.back(), step.inputs);
        }
        for (const int inputs : told)
            EXPECT_TRUE(inputs == before || inputs == step.inputs) << inputs;
        EXPECT_EQ(Port2Shown(), step.port2);
        EXPECT_EQ(form->CB_latch5->Checked(), step.latched);
        EXPECT_EQ(form->B_P2_5->Down(), step.down);
        before = step.inputs;
    }
    // The others were left alone.
    for (int line = 0; line < 8; ++line) {
        if (line != 5) {
            EXPECT_FALSE(Latch(line)->Checked() || Button(line)->Down()) << line;
        }
    }
}

// Inputs given at the start latch their buttons and show them down; each is then a latched
// button as any other.
TEST_F(BoardWindow, InputsGivenAtTheStartAreLatchedDown)
{
    form->LatchInputs(0x21);
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE(line);
        const bool set = line == 0 || line == 5;
        EXPECT_EQ(Latch(line)->Checked(), set);
        EXPECT_EQ(Button(line)->Down(), set);
    }
    EXPECT_EQ(int(form->Inputs()), 0x21);
    EXPECT_EQ(Port2Shown(), "Port 2 = 0x21");

    harness->Click(form->B_P2_0);
    EXPECT_FALSE(form->B_P2_0->Down());
    EXPECT_EQ(int(form->Inputs()), 0x20);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 0x20);
    EXPECT_EQ(Port2Shown(), "Port 2 = 0x20");
}

TEST_F(BoardWindow, TheNoReplySwitchIsToldEachClick)
{
    const std::pair<bool, std::vector<bool>> clicks[] = {{true, {true}}, {false, {true, false}}};
    for (const auto& [checked, toldSoFar] : clicks) {
        harness->Click(form->CB_noReply);
        EXPECT_EQ(form->CB_noReply->Checked(), checked);
        EXPECT_EQ(noReplies, toldSoFar);
    }
    EXPECT_TRUE(told.empty()) << "the switch is no input";
}

// Beyond the bound stored, the oldest lines go: the log holds exactly that many, the newest
// last.
TEST_F(BoardWindow, TheLogKeepsTheStoredNumberOfNewestLines)
{
    const int bound = form->LB_log->MaxItems();
    ASSERT_GT(bound, 0);
    constexpr int Beyond = 3;
    std::vector<LineEvent> events;
    for (int index = 0; index < bound + Beyond; ++index)
        events.push_back(SetPort0(index, std::uint8_t(index)));
    for (const LineEvent& event : events)
        form->ShowEvent(event);
    ASSERT_EQ(form->LB_log->Items.Count(), bound);
    EXPECT_EQ(form->LB_log->Items[0], boardsim::LogLine(events[Beyond]));
    EXPECT_EQ(form->LB_log->Items[bound - 1], boardsim::LogLine(events.back()));
    EXPECT_EQ(harness->ShownText(form->L_port0), PortText(0, events.back().frame.value));
}

// The board's thread hands its events to the window's through TThread::Queue. While the
// window's thread is held up in a handler they wait; then they are shown, every one once, in
// the order they happened, and the LEDs and L_port0 show the last frame.
TEST_F(BoardWindow, EventsFromTheBoardsThreadAreShownInOrderOnceTheWindowIsFree)
{
    // The last, C7, lights LEDs 0-2, 6 and 7: no LED swapped with its mirror shows the same.
    constexpr int Frames = 200;
    std::vector<LineEvent> events;
    for (int value = 0; value < Frames; ++value)
        events.push_back(SetPort0(value, std::uint8_t(value)));

    int shownWhileBusy = -1;
    form->OnInputs = [&](std::uint8_t) {
        if (shownWhileBusy >= 0)
            return;
        std::thread board([&] {
            for (const LineEvent& event : events)
                TThread::Queue([window = form.get(), event] { window->ShowEvent(event); });
        });
        board.join(); // all queued while the window's thread waits here
        shownWhileBusy = form->LB_log->Items.Count();
    };
    harness->Press(form->B_P2_3);
    harness->Release(form->B_P2_3);
    EXPECT_EQ(shownWhileBusy, 0) << "shown inside the busy handler";

    EXPECT_TRUE(harness->RunUntil([&] { return form->LB_log->Items.Count() >= Frames; }));
    ASSERT_EQ(form->LB_log->Items.Count(), Frames);
    for (int index = 0; index < Frames; ++index)
        ASSERT_EQ(form->LB_log->Items[index], boardsim::LogLine(events[index])) << index;

    const std::uint8_t last = events.back().frame.value;
    for (int line = 0; line < 8; ++line)
        EXPECT_EQ(Led(line)->Brush().Color, ((last >> line) & 1) != 0 ? Lit : Dark) << line;
    EXPECT_EQ(harness->ShownText(form->L_port0), "Port 0 = 0xC7");
}

// What happens to the line shows in L_state, and each happening is a line of the log.
TEST_F(BoardWindow, TheLinesStateFollowsItsEvents)
{
    form->ShowLine("socket://127.0.0.1:5000", true);
    EXPECT_EQ(harness->ShownText(form->L_line), "socket://127.0.0.1:5000");
    EXPECT_EQ(harness->ShownText(form->L_state), says::board::Waiting);

    using Kind = LineEvent::Kind;
    const std::string client = "127.0.0.1:40312";
    const struct
    {
        const char* what;
        LineEvent event;
        std::string state;
    } cases[] = {
        {"a program came", LineChange(Kind::ClientCame, client),
         says::board::ConnectedWith + client},
        {"a frame leaves it", SetPort0(0, 0x01), says::board::ConnectedWith + client},
        {"the program left", LineChange(Kind::ClientLeft), says::board::Waiting},
        {"hung up", LineChange(Kind::HungUp), says::board::HungUp},
        {"the device went", LineChange(Kind::LineLost), says::board::Lost},
    };
    int lines = form->LB_log->Items.Count();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        form->ShowEvent(row.event);
        EXPECT_EQ(harness->ShownText(form->L_state), row.state);
        ASSERT_EQ(form->LB_log->Items.Count(), ++lines);
        EXPECT_EQ(form->LB_log->Items[lines - 1], boardsim::LogLine(row.event));
    }

    // A line of its own (a pseudo-terminal, a serial device) has no program to wait for.
    form->ShowLine("/dev/pts/7", false);
    EXPECT_EQ(harness->ShownText(form->L_line), "/dev/pts/7");
    EXPECT_EQ(harness->ShownText(form->L_state), "");
}

} // namespace
