// The window driver for the program under Wine: real clicks and keys through xdotool on the
// tests' X server, the window's state read by our probe inside Wine, the board on COM1 steered
// over its control connection. Runs under `wine-tests gui`, which provides DISPLAY, WINE and
// REMOTE_BOARD_PORT; the harness names the rest:
//   GUI_CASES    the folder holding one folder per port-library set-up, each with the program
//   GUI_PROGRAM  the program's file name (rs232board.exe)
//   GUI_PROBE    gui_probe.exe
#pragma once

#include "WindowBehaviours.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace winegui {

// A line-by-line conversation with a child process or a socket, each answer awaited with a bound.
class LineChannel
{
public:
    LineChannel() = default;
    LineChannel(int in, int out) : in_(in), out_(out) {}
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;
    ~LineChannel();
    void Reset(int in, int out);
    bool Open() const { return in_ >= 0; }
    // The answer's line, or nothing when the other side went away or took longer than boundMs.
    std::optional<std::string> Ask(const std::string& line, int boundMs);

private:
    int in_ = -1;  // we read
    int out_ = -1; // we write
    std::string buffer_;
};

// One record of the probe's `controls` answer.
struct NativeControl
{
    std::string handle;
    std::string parent;
    std::string className; // Button, Edit, Static
    unsigned long style = 0;
    bool enabled = false;
    bool visible = false;
    behaviours::Rect rect; // in the parent's client area
};

// A control of the stored form: where it is and what kind.
struct StoredControl
{
    std::string className;
    std::string parent;
    behaviours::Rect rect;     // in the parent's client area, as stored
    behaviours::Rect formRect; // the same in the form's client area
};

// The form's Left/Top/Width/Height as stored.
behaviours::Rect StoredFormRect();

// Splits an escaped probe field back into its text.
std::string Unescaped(const std::string& field);
std::vector<std::string> Split(const std::string& text, char separator);

class WineDriver : public behaviours::WindowDriver
{
public:
    WineDriver();
    ~WineDriver() override;

    bool Start(const behaviours::Setup& setup) override;
    // Starts the program as Start does, but leaves the board alone: another copy beside the
    // one another driver started.
    bool StartProgram(const behaviours::Setup& setup);
    std::string Error() const override { return error_; }
    bool Until(const std::function<bool()>& condition) override;

    void Click(const std::string& control) override;
    void Press(behaviours::Key key) override;
    bool CloseWindow() override;

    std::string Title() override;
    std::string ApplicationTitle() override;
    behaviours::Placed Place(const std::string& control) override;
    std::string Text(const std::string& control) override;
    bool Checked(const std::string& control) override;
    std::string Focused() override;
    std::vector<behaviours::Dialog> Dialogs() override;
    void Answer() override;
    std::string ShowMessageOwner() override { return "Form1"; }

    behaviours::Bytes Received(std::size_t count) override;
    void SetInputs(std::uint8_t inputs) override;
    void SetAnswering(bool answering) override;
    void HoldLine(bool hold) override;

    // Beyond the shared table: the main window's rectangle on the screen, frame included, and
    // the work area of the screen it is on.
    std::optional<behaviours::Rect> FormOnScreen();
    std::optional<behaviours::Rect> WorkArea();
    // The message box shown, its rectangle on the screen and its Win32 owner ("Form1", "" or
    // "window HWND"); nothing when none is shown.
    struct ShownBox
    {
        behaviours::Rect rect;
        std::string owner;
    };
    std::optional<ShownBox> Box();
    // Clicks the message box's OK button.
    void ClickBoxButton();
    // A key by its xdotool name (Return, space, Escape, ...).
    void Key(const std::string& name);
    // Where the keyboard's input goes: "Form1" (the main window), "box" (a message box of this
    // program), "" (no window) or "window HWND" (another, of any program).
    std::string Foreground();
    // The probe's own answer to a command, for what the table does not ask.
    std::optional<std::string> Probe(const std::string& command);
    // Where the program lies, as Linux and as Wine name it.
    std::string ProgramPath(const behaviours::Setup& setup) const;

private:
    std::optional<std::string> Board(const std::string& command);
    std::optional<std::string> Checked(const std::optional<std::string>& answer,
                                       const std::string& what);
    bool Xdo(const std::vector<std::string>& arguments);
    std::pair<int, int> PointerNow();
    // The form's controls now, each matched to its stored name; empty on failure.
    std::map<std::string, NativeControl> Snapshot();
    // A control's check state and text, read now.
    std::optional<std::pair<bool, std::string>> State(const std::string& control);
    void Fail(const std::string& what);
    // The handle of the first message box shown; a failure, for the purpose named, when none is.
    std::optional<std::string> FirstBox(const std::string& purpose);

    std::map<std::string, StoredControl> stored_;
    std::vector<std::string> storedOrder_;
    std::string wine_;
    std::string display_;
    std::string cases_;
    std::string program_;
    std::string probePath_;
    pid_t probePid_ = -1;
    LineChannel probe_;
    LineChannel board_;
    // A designed length (at 96 dpi) on the screen, at the resolution the program has.
    int Scaled(int designed) const;

    int dpi_ = 96;
    std::string form_;   // the main window's handle
    int clientLeft_ = 0; // its client area's origin on the screen
    int clientTop_ = 0;
    std::pair<int, int> pointer_{-1, -1}; // where the last click left the mouse
    std::string error_;
};

} // namespace winegui
