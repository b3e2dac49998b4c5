// The main window's behaviours as the operator meets them, one table that every window backend
// runs through a driver of its own: Qt Widgets in-process on Linux, the native window under Wine
// clicked from outside. Plain C++ and GoogleTest, no toolkit.
//
// A harness makes a driver, starts the window in the case's set-up, runs the case and stops the
// window:
//
//   class MyWindow : public testing::TestWithParam<behaviours::Behaviour> {};
//   TEST_P(MyWindow, Behaves)
//   {
//       MyDriver driver;
//       ASSERT_TRUE(driver.Start(GetParam().setup)) << driver.Error();
//       GetParam().run(driver);
//   }
//   INSTANTIATE_TEST_SUITE_P(Window, MyWindow, testing::ValuesIn(behaviours::Table()),
//                            behaviours::CaseName);
//
// Drivers may be asynchronous (the window runs in another process): every operation returns
// once its input has been delivered, not once the window has reacted. Cases wait for what they
// expect with Until() and read again; they never sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace behaviours {

using Bytes = std::vector<std::uint8_t>;

// The port library the program finds when it opens the line.
enum class Library
{
    Complete,     // the real port library, with the virtual board on COM1
    Missing,      // none where the program looks
    LackingEntry, // one that lacks the entry point Setup::lacking names
    Throwing,     // one whose OPENCOM throws a C++ exception
};

struct Setup
{
    Library library = Library::Complete;
    std::string lacking; // for LackingEntry: OPENCOM, CLOSECOM, SENDBYTE, READBYTE or TIMEOUT
};

enum class Key
{
    Tab,
    Space,
    Enter, // Return on the main keyboard
};

// A rectangle in pixels: for a control, in its parent's client area (the form's, or the group
// box's for the labels inside it), as the form description stores Left/Top/Width/Height.
struct Rect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// A control as it is shown.
struct Placed
{
    bool found = false;    // false: no control of that name
    std::string className; // the description's class: TButton, TCheckBox, TEdit, TLabel, TGroupBox
    std::string parent;    // the name of the control (or form) that holds it: "Form1", "GroupBox1"
    Rect rect;             // where it is, in its parent's client area
    std::string fontFace;  // the face in use, as the system reports it ("MS Sans Serif")
    int fontPixels = 0;    // the character height in pixels: -Font.Height of the description
    bool bold = false;
    bool underline = false;
    bool visible = false;
    bool enabled = false;
};

// A message box, as shown.
struct Dialog
{
    std::string caption;
    std::string text;
    std::string owner; // "Form1" when the main window owns it; empty when nothing does
    bool operator==(const Dialog&) const = default;
};

// One backend's way of driving the program's main window (Form1) and of seeing its board. Control
// names are the description's object names (B_open, CB_Port0_3, E_port0, ...). Texts are UTF-8.
// Errors (no such control, the window gone, the program's end unreachable) go to Error(); a read
// that fails answers as if the state were empty or false, so that the case's expectation fails.
class WindowDriver
{
public:
    virtual ~WindowDriver() = default;

    // Starts the program with its main window shown and active, the port library as the set-up
    // says, a fresh virtual board (inputs 00, answering) on COM1 and nothing received yet.
    // False when the window did not come up; Error() says why.
    virtual bool Start(const Setup& setup) = 0;
    // Why the last operation failed; empty when none did.
    virtual std::string Error() const = 0;

    // Waits until the condition holds, reading the window again between tries (an in-process
    // driver lets its event loop run meanwhile); false when the driver's bound (several seconds,
    // for a busy machine) passed first. The cases' only way of waiting.
    virtual bool Until(const std::function<bool()>& condition) = 0;

    // --- What the operator does ---

    // A left mouse click in the middle of the control, where the description places it: a real
    // press and release through the window system, not a call of the handler.
    virtual void Click(const std::string& control) = 0;
    // A real key press and release, to whichever control has the keyboard focus.
    virtual void Press(Key key) = 0;
    // Closes the main window as the operator does (its close button, or Alt+F4) and waits until
    // the program has ended: true when it did within the bound.
    virtual bool CloseWindow() = 0;

    // --- What the operator sees ---

    // The main window's title.
    virtual std::string Title() = 0;
    // The application's title, which captions its ShowMessage boxes: the program file's name up
    // to its first dot, first letter as it is, the rest lower case (rs232board.exe: "Rs232board").
    virtual std::string ApplicationTitle() = 0;
    virtual Placed Place(const std::string& control) = 0;
    // A button's, check box's, label's or group box's caption; an edit's text.
    virtual std::string Text(const std::string& control) = 0;
    virtual bool Checked(const std::string& control) = 0;
    // The name of the control that has the keyboard focus; empty when none of the form's has.
    virtual std::string Focused() = 0;
    // The message boxes shown now, oldest first.
    virtual std::vector<Dialog> Dialogs() = 0;
    // Who owns ShowMessage's box, centred on the screen: nothing, where an owner would place
    // the box over itself; its form on Windows, which centres every message box on the screen
    // and gives the keyboard back to the owner when the box goes.
    virtual std::string ShowMessageOwner() { return ""; }
    // Presses OK on the message box shown on top, as the operator does.
    virtual void Answer() = 0;

    // --- The board at the other end of COM1 ---

    // Every byte the board has received since Start, waiting up to the driver's bound for at
    // least `count` of them to have come.
    virtual Bytes Received(std::size_t count) = 0;
    // The board's eight push buttons (port 2) as a query will read them, bit n for P 2.n.
    virtual void SetInputs(std::uint8_t inputs) = 0;
    // Whether the board answers queries at all.
    virtual void SetAnswering(bool answering) = 0;
    // Another program (one using the same port library) takes COM1 for itself (true) or lets it
    // go (false): the program's next open attempt fails while it is held.
    virtual void HoldLine(bool hold) = 0;
};

// One behaviour: the set-up the window starts in and what the operator does and sees.
struct Behaviour
{
    std::string name; // a GoogleTest name: letters and digits
    Setup setup;
    std::function<void(WindowDriver&)> run;
};

// Every behaviour, in a stable order. The layout cases read the stored form description from
// the file the harness names with FormDescriptionPath().
const std::vector<Behaviour>& Table();
// The form description the layout cases compare against: app/Unit1.dfm of this source tree.
std::string FormDescriptionPath();

// For INSTANTIATE_TEST_SUITE_P: the case's name.
template <typename ParamInfo> std::string CaseName(const ParamInfo& info)
{
    return info.param.name;
}

} // namespace behaviours
