#include "WindowBehaviours.h"

#include "FormDescription.h"
#include "StoredForm.h"
#include "WindowTexts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace behaviours {

namespace {

using says::Closed;
using says::MessageCaption;
using says::NoLibrary;
using says::NoReply;
using says::NotOpen;
using says::Open;
using says::OpenFailed;

const Bytes ReadPort2 = {0xAA, 0x58};
Bytes SetPort0(std::uint8_t value)
{
    return {0xAA, 0x55, value};
}

std::string BoxName(int port, int line)
{
    return "CB_Port" + std::to_string(port) + "_" + std::to_string(line);
}

std::string Hex(const Bytes& bytes)
{
    std::ostringstream text;
    text << std::hex << std::uppercase;
    for (const std::uint8_t byte : bytes)
        text << ' ' << static_cast<int>(byte);
    return text.str();
}

// The waits every case makes, each saying what it saw instead when the bound passed.

void ExpectText(WindowDriver& d, const std::string& control, const std::string& text)
{
    EXPECT_TRUE(d.Until([&] { return d.Text(control) == text; }))
        << control << " shows \"" << d.Text(control) << "\", not \"" << text << "\" " << d.Error();
}

void ExpectChecked(WindowDriver& d, const std::string& control, bool checked)
{
    EXPECT_TRUE(d.Until([&] { return d.Checked(control) == checked; }))
        << control << " stays " << (checked ? "clear" : "ticked") << " " << d.Error();
}

void ExpectFocus(WindowDriver& d, const std::string& control)
{
    EXPECT_TRUE(d.Until([&] { return d.Focused() == control; }))
        << "the focus is on \"" << d.Focused() << "\", not on " << control << " " << d.Error();
}

// The port-2 boxes as a byte, bit n for CB_Port2_n.
std::uint8_t Port2Shown(WindowDriver& d)
{
    std::uint8_t value = 0;
    for (int line = 0; line < 8; ++line)
        if (d.Checked(BoxName(2, line)))
            value |= static_cast<std::uint8_t>(1u << line);
    return value;
}

void ExpectPort2(WindowDriver& d, std::uint8_t value)
{
    EXPECT_TRUE(d.Until([&] { return Port2Shown(d) == value; }))
        << "the port-2 boxes show " << static_cast<int>(Port2Shown(d)) << ", not "
        << static_cast<int>(value) << " " << d.Error();
}

// Waits for exactly this one message box, checks it and answers it as the operator does.
void ExpectDialog(WindowDriver& d, const Dialog& expected)
{
    std::vector<Dialog> shown;
    ASSERT_TRUE(d.Until([&] { return !(shown = d.Dialogs()).empty(); }))
        << "no message box came up, expected \"" << expected.text << "\" " << d.Error();
    ASSERT_EQ(shown.size(), 1u) << "the second: " << shown.back().text;
    EXPECT_EQ(shown[0].text, expected.text);
    EXPECT_EQ(shown[0].caption, expected.caption);
    EXPECT_EQ(shown[0].owner, expected.owner);
    d.Answer();
    ASSERT_TRUE(d.Until([&] { return d.Dialogs().empty(); })) << "the message box stays";
}

// Input reaches the window in order, and a message box would keep the window from taking any
// more: once a click into the edit (which runs no handler) has given it the focus, every earlier
// input has been handled, and a box it brought up would be shown now. The focus ends in the edit.
void ExpectNoDialog(WindowDriver& d)
{
    d.Click("E_port0");
    const bool settled = d.Until([&] { return d.Focused() == "E_port0"; });
    const std::vector<Dialog> shown = d.Dialogs();
    EXPECT_TRUE(shown.empty()) << "a message box says \"" << shown.front().text << "\"";
    EXPECT_TRUE(settled) << "the window took no more input " << d.Error();
}

// The board has received these bytes; what else comes after them shows in the next check.
void ExpectReceived(WindowDriver& d, const Bytes& bytes)
{
    const Bytes received = d.Received(bytes.size());
    EXPECT_EQ(received, bytes) << "the board received" << Hex(received) << ", expected"
                               << Hex(bytes) << " " << d.Error();
}

// The board has received these bytes and nothing after them: waits the driver's whole bound for
// one more byte, which must not come. For the program's last words, when no later input can
// show what came after them.
void ExpectNothingAfter(WindowDriver& d, const Bytes& bytes)
{
    ExpectReceived(d, bytes);
    const Bytes received = d.Received(bytes.size() + 1);
    EXPECT_EQ(received, bytes) << "the board then received" << Hex(received) << " " << d.Error();
}

void OpenLine(WindowDriver& d)
{
    d.Click("B_open");
    ExpectText(d, "B_open", Open);
    ExpectNoDialog(d);
}

// Gives the control the keyboard focus the operator's way: a click into the edit, which runs no
// handler, then Tab until it is reached.
void FocusByTab(WindowDriver& d, const std::string& control)
{
    d.Click("E_port0");
    ExpectFocus(d, "E_port0");
    for (int step = 0; step < 24 && d.Focused() != control; ++step) {
        const std::string before = d.Focused();
        d.Press(Key::Tab);
        ASSERT_TRUE(d.Until([&] { return d.Focused() != before; }))
            << "Tab left the focus on " << before;
    }
    ASSERT_EQ(d.Focused(), control);
}

// --- The stored form ---

using storedform::Collect;
using storedform::HasStyle;
using storedform::Integer;
using storedform::Property;
using StoredControl = storedform::Control;

FormDescription::Object StoredForm()
{
    return storedform::Read(FormDescriptionPath());
}

void FormAsStored(WindowDriver& d)
{
    const auto form = StoredForm();
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(d.Title(), Property(form, "Caption")->text);
    ExpectNoDialog(d);
}

void EveryControlAsStored(WindowDriver& d)
{
    const auto form = StoredForm();
    const std::string formFace = Property(form, "Font.Name")->text;
    const int formPixels = -*Integer(form, "Font.Height");
    std::vector<StoredControl> controls;
    Collect(form, controls);
    ASSERT_EQ(controls.size(), 27u);
    for (const auto& [object, parent] : controls) {
        SCOPED_TRACE(object->name);
        const Placed placed = d.Place(object->name);
        ASSERT_TRUE(placed.found) << d.Error();
        EXPECT_EQ(placed.className, object->className);
        EXPECT_EQ(placed.parent, parent);
        const Rect stored{*Integer(*object, "Left"), *Integer(*object, "Top"),
                          *Integer(*object, "Width"), *Integer(*object, "Height")};
        if (object->className == "TLabel") {
            // Labels keep their place and grow to show all of their text.
            EXPECT_EQ(placed.rect.left, stored.left);
            EXPECT_EQ(placed.rect.top, stored.top);
            EXPECT_EQ(placed.rect.height, stored.height);
            EXPECT_GE(placed.rect.width, stored.width);
        } else {
            EXPECT_EQ(placed.rect, stored);
        }
        const auto* face = Property(*object, "Font.Name");
        EXPECT_EQ(placed.fontFace, face != nullptr ? face->text : formFace);
        const auto height = Integer(*object, "Font.Height");
        EXPECT_EQ(placed.fontPixels, height ? -*height : formPixels);
        EXPECT_EQ(placed.bold, HasStyle(*object, "fsBold"));
        EXPECT_EQ(placed.underline, HasStyle(*object, "fsUnderline"));
        EXPECT_TRUE(placed.visible);
        EXPECT_TRUE(placed.enabled);
        for (const char* text : {"Caption", "Text"})
            if (const auto* stored = Property(*object, text)) {
                EXPECT_EQ(d.Text(object->name), stored->text);
            }
    }
}

void StartsClosedWithEverythingClear(WindowDriver& d)
{
    EXPECT_EQ(d.Text("B_open"), Closed);
    EXPECT_EQ(d.Text("E_port0"), "0");
    for (int port : {0, 2})
        for (int line = 0; line < 8; ++line)
            EXPECT_FALSE(d.Checked(BoxName(port, line))) << BoxName(port, line);
    ExpectNoDialog(d);
}

// Tab walks the stored order and wraps round; the group box takes its place in it but holds
// nothing the focus can rest on.
void TabOrderAsStored(WindowDriver& d)
{
    std::vector<std::string> chain;
    for (int port : {0, 2})
        for (int line = 0; line < 8; ++line)
            chain.push_back(BoxName(port, line));
    chain.insert(chain.end(), {"B_ChkTaster", "B_open", "E_port0"});

    d.Click("E_port0");
    ExpectFocus(d, "E_port0");
    for (const std::string& next : chain) {
        d.Press(Key::Tab);
        ExpectFocus(d, next);
        if (d.Focused() != next)
            return;
    }
    ExpectNoDialog(d);
    EXPECT_EQ(d.Text("E_port0"), "0");
}

// --- The line ---

void OpensThenCloses(WindowDriver& d)
{
    for (int round = 0; round < 2; ++round) {
        OpenLine(d);
        d.Click("B_open");
        ExpectText(d, "B_open", Closed);
        ExpectNoDialog(d);
    }
    // Nothing reached the board on opening or closing: the first frame after them is all it has.
    OpenLine(d);
    d.Click("CB_Port0_0");
    ExpectReceived(d, SetPort0(1));
}

void Port0BoxesSendTheirFrames(WindowDriver& d)
{
    // While closed the boxes only show the value; the board learns it at the next click after
    // opening.
    d.Click("CB_Port0_5");
    ExpectText(d, "E_port0", "32");
    d.Click("CB_Port0_7");
    ExpectText(d, "E_port0", "160");
    OpenLine(d);

    struct Step
    {
        int line;
        const char* shown;
        std::uint8_t value;
    };
    const Step steps[] = {{0, "161", 161}, {7, "33", 33}, {3, "41", 41}, {5, "9", 9}};
    Bytes sent;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        d.Click(BoxName(0, step.line));
        ExpectText(d, "E_port0", step.shown);
        const Bytes frame = SetPort0(step.value);
        sent.insert(sent.end(), frame.begin(), frame.end());
        ExpectReceived(d, sent);
    }
    ExpectNoDialog(d);
}

void QueryShowsTheReplyInAllEightBoxes(WindowDriver& d)
{
    OpenLine(d);
    // Boxes ticked by hand before the query, and the board's push buttons.
    const std::pair<std::vector<int>, std::uint8_t> rows[] = {
        {{0, 1, 6}, 0x00}, {{}, 0xFF}, {{3}, 0x81}, {{}, 0xA5}};
    Bytes sent;
    for (const auto& [ticked, inputs] : rows) {
        SCOPED_TRACE(static_cast<int>(inputs));
        for (int line : ticked) {
            const bool before = d.Checked(BoxName(2, line));
            d.Click(BoxName(2, line));
            ExpectChecked(d, BoxName(2, line), !before);
        }
        d.SetInputs(inputs);
        d.Click("B_ChkTaster");
        ExpectPort2(d, inputs);
        sent.insert(sent.end(), ReadPort2.begin(), ReadPort2.end());
        ExpectReceived(d, sent);
        ExpectNoDialog(d);
    }
    // The port-2 boxes send nothing of their own, and the query leaves port 0 alone.
    d.Click("CB_Port2_4");
    d.Click("CB_Port0_1");
    ExpectText(d, "E_port0", "2");
    const Bytes frame = SetPort0(2);
    sent.insert(sent.end(), frame.begin(), frame.end());
    ExpectReceived(d, sent);
}

void QueryWithoutReplyChangesNothing(WindowDriver& d)
{
    OpenLine(d);
    d.Click("CB_Port2_2");
    d.Click("CB_Port2_5");
    ExpectPort2(d, 0x24);
    d.SetInputs(0xFF);
    d.SetAnswering(false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        d.Click("B_ChkTaster");
        ASSERT_NO_FATAL_FAILURE(ExpectDialog(d, {MessageCaption, NoReply, "Form1"}));
        EXPECT_EQ(Port2Shown(d), 0x24);
        EXPECT_EQ(d.Text("B_open"), Open);
    }
    ExpectReceived(d, {0xAA, 0x58, 0xAA, 0x58});

    // The line stays usable: the board answers again, and the next query shows it.
    d.SetAnswering(true);
    d.Click("B_ChkTaster");
    ExpectPort2(d, 0xFF);
}

void QueryWhileClosedSendsNothing(WindowDriver& d)
{
    d.Click("CB_Port2_1");
    ExpectChecked(d, "CB_Port2_1", true);
    d.SetInputs(0xFF);
    d.Click("B_ChkTaster");
    ASSERT_NO_FATAL_FAILURE(ExpectDialog(d, {MessageCaption, NotOpen, "Form1"}));
    EXPECT_EQ(Port2Shown(d), 0x02);
    // Nothing can reach the board while the line is closed: the message shows the query was not
    // made, where a query made would say the board does not answer.
}

// --- The port library and the line unusable ---

// Every attempt says the library cannot be loaded and leaves the line closed; the message is
// the application's, centred on the screen.
void OpenSaysTheLibraryCannotBeLoaded(WindowDriver& d)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        d.Click("B_open");
        ASSERT_NO_FATAL_FAILURE(
            ExpectDialog(d, {d.ApplicationTitle(), NoLibrary, d.ShowMessageOwner()}));
        EXPECT_EQ(d.Text("B_open"), Closed);
    }
    // The boxes still show their value (with no library, nothing can reach the board).
    d.Click("CB_Port0_0");
    ExpectText(d, "E_port0", "1");
    ExpectNoDialog(d);
}

void BusyLineSaysFehlerUntilItIsFree(WindowDriver& d)
{
    d.HoldLine(true);
    d.Click("B_open");
    ASSERT_NO_FATAL_FAILURE(
        ExpectDialog(d, {d.ApplicationTitle(), OpenFailed, d.ShowMessageOwner()}));
    EXPECT_EQ(d.Text("B_open"), Closed);

    // The attempt can be repeated once the other program lets go.
    d.HoldLine(false);
    OpenLine(d);
    d.Click("CB_Port0_2");
    ExpectReceived(d, SetPort0(4));
}

// --- The keyboard ---

// Enter and Space press the focused button as a click does, once a key.
void KeysPressTheFocusedButton(WindowDriver& d)
{
    for (const Key key : {Key::Enter, Key::Space}) {
        SCOPED_TRACE(key == Key::Enter ? "Enter" : "Space");
        ASSERT_NO_FATAL_FAILURE(FocusByTab(d, "B_ChkTaster"));
        d.Press(key);
        ASSERT_NO_FATAL_FAILURE(ExpectDialog(d, {MessageCaption, NotOpen, "Form1"}));

        ASSERT_NO_FATAL_FAILURE(FocusByTab(d, "B_open"));
        d.Press(key);
        ExpectText(d, "B_open", Open);
        d.Press(key);
        ExpectText(d, "B_open", Closed);
        ExpectNoDialog(d);
    }
}

// A check box keeps its own keys: Space ticks it, Enter does nothing. (Were Enter to tick it,
// the Space after it would clear it again.)
void SpaceTicksABoxEnterLeavesItAlone(WindowDriver& d)
{
    OpenLine(d);
    ASSERT_NO_FATAL_FAILURE(FocusByTab(d, "CB_Port0_2"));
    d.Press(Key::Enter);
    d.Press(Key::Space);
    ExpectChecked(d, "CB_Port0_2", true);
    ExpectText(d, "E_port0", "4");
    ExpectReceived(d, SetPort0(4));
    EXPECT_EQ(d.Focused(), "CB_Port0_2");
    ExpectNoDialog(d);
}

// --- The window's end ---

void ClosingTheWindowWhileOpenSendsNothing(WindowDriver& d)
{
    OpenLine(d);
    d.Click("CB_Port0_3");
    ExpectReceived(d, SetPort0(8));
    EXPECT_TRUE(d.CloseWindow()) << d.Error();
    ExpectNothingAfter(d, SetPort0(8));
}

// Not here: where the program looks for its port library, which the loader's own tests cover in
// the program's process (LoadPortLibrary.SearchesWhereWindowsDoesButNeverTheWorkingDirectory
// under Wine), and an exception a handler lets escape, which nothing outside the program can
// provoke (the platform's tests throw one from a handler of their own).
std::vector<Behaviour> MakeTable()
{
    std::vector<Behaviour> table = {
        {"FormAsStored", {}, FormAsStored},
        {"EveryControlAsStored", {}, EveryControlAsStored},
        {"StartsClosedWithEverythingClear", {}, StartsClosedWithEverythingClear},
        {"TabOrderAsStored", {}, TabOrderAsStored},
        {"OpensThenCloses", {}, OpensThenCloses},
        {"Port0BoxesSendTheirFrames", {}, Port0BoxesSendTheirFrames},
        {"QueryShowsTheReplyInAllEightBoxes", {}, QueryShowsTheReplyInAllEightBoxes},
        {"QueryWithoutReplyChangesNothing", {}, QueryWithoutReplyChangesNothing},
        {"QueryWhileClosedSendsNothing", {}, QueryWhileClosedSendsNothing},
        {"NoLibrary", {Library::Missing, ""}, OpenSaysTheLibraryCannotBeLoaded},
        // The handler catches what the library throws and says the library cannot be used.
        {"LibraryThrows", {Library::Throwing, ""}, OpenSaysTheLibraryCannotBeLoaded},
        {"BusyLineSaysFehlerUntilItIsFree", {}, BusyLineSaysFehlerUntilItIsFree},
        {"KeysPressTheFocusedButton", {}, KeysPressTheFocusedButton},
        {"SpaceTicksABoxEnterLeavesItAlone", {}, SpaceTicksABoxEnterLeavesItAlone},
        {"ClosingTheWindowWhileOpenSendsNothing", {}, ClosingTheWindowWhileOpenSendsNothing},
    };
    for (const char* entry : {"OPENCOM", "CLOSECOM", "SENDBYTE", "READBYTE", "TIMEOUT"})
        table.push_back({std::string("LibraryWithout") + entry,
                         {Library::LackingEntry, entry},
                         OpenSaysTheLibraryCannotBeLoaded});
    return table;
}

} // namespace

const std::vector<Behaviour>& Table()
{
    static const std::vector<Behaviour> table = MakeTable();
    return table;
}

std::string FormDescriptionPath()
{
    return RS232BOARD_FORM_DESCRIPTION;
}

} // namespace behaviours
