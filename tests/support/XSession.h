// A private X server for tests that drive a real program as a user would: Xvfb on a display of
// its own, xdotool on it, and where the program's form puts its controls.
#pragma once

#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace xsession {

constexpr int PatienceMs = 10000; // a cold start of the toolkit on a busy machine

// Polls until the condition holds; false when the bound passed first.
bool WaitUntil(const std::function<bool()>& condition, int boundMs = PatienceMs);

// Where a control sits in the main window, read from the stored form description: the test
// clicks where the program puts it. Empty when the form or the control is not found.
QRect ControlGeometry(const QString& formDescription, const QString& name);
// The same in the window's client area: the places of the controls it sits in (a group box)
// added, as the toolkit places a child inside its parent.
QRect ControlGeometryInForm(const QString& formDescription, const QString& name);
// The window's own controls that the Tab key goes through, by their TabOrder: its buttons,
// check boxes and edits (a group box or a label takes no focus).
QStringList TabStops(const QString& formDescription);

// A process of the test's own, ended by it: SIGTERM, then SIGKILL.
class OwnProcess : public QProcess
{
public:
    explicit OwnProcess(int patienceMs = PatienceMs) : patienceMs_(patienceMs) {}
    ~OwnProcess() override;

private:
    int patienceMs_;
};

// Xvfb on a display number it finds free itself, reachable only through its local socket and
// ended with the session; xdotool on that display; and, when asked, a window manager (openbox,
// with a configuration of the session's own) that frames, places and focuses the windows.
class XSession
{
public:
    struct Options
    {
        QString formDescription; // the program's form, for ControlGeometry and Click
        QString screen = QStringLiteral("1280x1024x24");
        int patienceMs = PatienceMs;
        bool windowManager = false;
        // The strips along the screen's edges that the window manager keeps free, as panels
        // and task bars do: the screen less them is its work area.
        QMargins reserved{};
    };

    explicit XSession(Options options);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // ":N", or empty when Xvfb did not start.
    const QString& Display() const { return display_; }
    std::string Errors() { return server_.readAllStandardError().toStdString(); }
    // Why the session cannot be used (a tool missing, Xvfb not started); empty when it can.
    std::string Unusable();
    // The test's own environment with DISPLAY on this server.
    QProcessEnvironment Environment() const;
    // The same for a program the test drives: on this server through the X platform, whatever
    // the test's own platform.
    QProcessEnvironment ProgramEnvironment() const;

    // xdotool on this display: its output, or nothing when it failed or took too long.
    std::optional<QString> Xdo(const QStringList& arguments) const;
    QRect ControlGeometry(const QString& control) const;
    // Waits for a visible window titled exactly so: its id, or nothing when none showed.
    std::optional<QString> WaitForWindow(const QString& title) const;
    // Moves the mouse to the middle of the control in the window and clicks there.
    bool Click(const QString& window, const QString& control) const;

private:
    bool StartWindowManager();

    Options options_;
    OwnProcess server_;
    QString display_;
    QTemporaryDir folder_; // the window manager's configuration
    OwnProcess windowManager_;
    bool windowManagerReady_ = false;
};

} // namespace xsession
