/*
 * Starts a private X server, and openbox on it if asked, then finds and clicks windows there by
 * running xdotool once per request. The XSession constructor does all the starting and reports no
 * failure itself, so a test asks Unusable before it relies on the session. Display_, read from the
 * server's output, reaches child processes through Environment. Where to click comes from the
 * stored form description, which the free functions parse afresh on each call.
 */
#include "XSession.h"

#include "FormDescription.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xsession {

namespace {

constexpr int PollMs = 20;

} // namespace

bool WaitUntil(const std::function<bool()>& condition, int boundMs)
{
    // The condition is tested before the deadline, so it runs at least once, and once more after
    // the last sleep. The sleep handles no Qt events, so a condition that depends on this thread's
    // event loop must run that loop itself.
    const QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

namespace {

// Searches depth first, the object itself included. The result points into the tree passed in and
// is valid only as long as that tree.
const FormDescription::Object* FindObject(const FormDescription::Object& object,
                                          const std::string& name)
{
    if (object.name == name)
        return &object;
    for (const auto& child : object.children)
        if (const auto* found = FindObject(child, name))
            return found;
    return nullptr;
}

// The stored Left, Top, Width and Height of one control, relative to its parent.
QRect StoredRect(const FormDescription::Object& control)
{
    // Moving keeps the size and setting the size keeps the corner, so the stored order of the
    // properties does not matter: Left 10 and Width 75 give a right edge of 84 either way. A
    // property that is absent leaves its value at 0.
    QRect rect;
    for (const auto& property : control.properties) {
        const int value = property.value.integer;
        if (property.name == "Left")
            rect.moveLeft(value);
        else if (property.name == "Top")
            rect.moveTop(value);
        else if (property.name == "Width")
            rect.setWidth(value);
        else if (property.name == "Height")
            rect.setHeight(value);
    }
    return rect;
}

// The controls from the form's first child down to the one named; false when it is not there.
bool FindPath(const FormDescription::Object& object, const std::string& name,
              std::vector<const FormDescription::Object*>& path)
{
    for (const auto& child : object.children) {
        // Each child is on the path while its branch is searched and comes off if the name is not
        // there, so success leaves the outermost holder first and the named control last. The form
        // itself is never added, which keeps its own position out of the sum in
        // ControlGeometryInForm.
        path.push_back(&child);
        if (child.name == name || FindPath(child, name, path))
            return true;
        path.pop_back();
    }
    return false;
}

std::optional<FormDescription::Object> ReadForm(const QString& formDescription)
{
    QFile file(formDescription);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    try {
        return FormDescription::Read(std::string_view(text.constData(), text.size()));
    } catch (const FormDescription::Error&) {
        // A description that cannot be parsed is treated like a file that cannot be opened; other
        // exceptions pass through.
        return std::nullopt;
    }
}

} // namespace

QRect ControlGeometry(const QString& formDescription, const QString& name)
{
    const auto form = ReadForm(formDescription);
    if (!form)
        return {};
    const auto* control = FindObject(*form, name.toStdString());
    return control != nullptr ? StoredRect(*control) : QRect();
}

QRect ControlGeometryInForm(const QString& formDescription, const QString& name)
{
    const auto form = ReadForm(formDescription);
    std::vector<const FormDescription::Object*> path;
    if (!form || !FindPath(*form, name.toStdString(), path))
        return {};
    QRect rect = StoredRect(*path.back());
    // With the control itself removed, only its holders are left to add. A button at (16, 24) in a
    // group box at (8, 100) ends up at (24, 124), its size unchanged.
    path.pop_back();
    for (const auto* parent : path)
        rect.translate(StoredRect(*parent).topLeft());
    return rect;
}

QStringList TabStops(const QString& formDescription)
{
    const auto form = ReadForm(formDescription);
    if (!form)
        return {};
    std::vector<std::pair<int, QString>> stops;
    for (const auto& control : form->children) {
        if (control.className != "TButton" && control.className != "TCheckBox" &&
            control.className != "TEdit")
            continue;
        for (const auto& property : control.properties)
            if (property.name == "TabOrder")
                stops.emplace_back(property.value.integer, QString::fromStdString(control.name));
    }
    // Pairs compare by TabOrder first and by name where that is equal. A control stored without a
    // TabOrder never got into the list.
    std::sort(stops.begin(), stops.end());
    QStringList names;
    for (const auto& stop : stops)
        names << stop.second;
    return names;
}

OwnProcess::~OwnProcess()
{
    if (state() == NotRunning)
        return;
    // QProcess's own destructor kills a process that still runs, so the request to end has to be
    // made here, before the base class is destroyed.
    terminate();
    if (!waitForFinished(patienceMs_)) {
        kill();
        waitForFinished(patienceMs_);
    }
}

// The server's patience is read from options_, which works because options_ is declared, and so
// initialised, before server_. The reverse order at destruction ends the window manager before its
// server.
XSession::XSession(Options options) : options_(std::move(options)), server_(options_.patienceMs)
{
    const int patience = options_.patienceMs;
    server_.start(QStringLiteral("Xvfb"),
                  {"-displayfd", "1", "-screen", "0", options_.screen, "-nolisten", "tcp"});
    if (!server_.waitForStarted(patience))
        return;
    // With -displayfd 1, Xvfb picks a free display and writes its number to standard output. The
    // newline shows that the number is complete; a first piece of "12" could otherwise be taken
    // for display 1.
    QByteArray said;
    const QDeadlineTimer deadline(patience);
    while (!said.contains('\n') && !deadline.hasExpired() &&
           server_.waitForReadyRead(int(deadline.remainingTime())))
        said += server_.readAllStandardOutput();
    if (said.contains('\n'))
        display_ = QStringLiteral(":") + QString::fromLatin1(said.trimmed());
    if (!display_.isEmpty() && options_.windowManager)
        windowManagerReady_ = StartWindowManager();
}

bool XSession::StartWindowManager()
{
    const QMargins& reserved = options_.reserved;
    QFile config(folder_.filePath(QStringLiteral("rc.xml")));
    if (!folder_.isValid() || !config.open(QIODevice::WriteOnly))
        return false;
    // The values follow the placeholders (top, bottom, left, right), not the left, top, right,
    // bottom order of QMargins.
    config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                "  <margins><top>%1</top><bottom>%2</bottom>"
                                "<left>%3</left><right>%4</right></margins>\n"
                                "</openbox_config>\n")
                     .arg(reserved.top())
                     .arg(reserved.bottom())
                     .arg(reserved.left())
                     .arg(reserved.right())
                     .toUtf8());
    // Closing writes out the buffered text, which openbox must find when it starts.
    config.close();
    // openbox runs the start-up command once it manages the screen: its word is the sign.
    const QByteArray ready = "window manager ready";
    auto environment = Environment();
    environment.insert("HOME", folder_.path()); // its caches and session files go there
    windowManager_.setProcessEnvironment(environment);
    windowManager_.start(QStringLiteral("openbox"),
                         {"--config-file", config.fileName(), "--startup", "echo " + ready});
    if (!windowManager_.waitForStarted(options_.patienceMs))
        return false;
    QByteArray said;
    const QDeadlineTimer deadline(options_.patienceMs);
    // Looks for the phrase itself, so other output ahead of it does no harm.
    while (!said.contains(ready) && !deadline.hasExpired() &&
           windowManager_.waitForReadyRead(int(deadline.remainingTime())))
        said += windowManager_.readAllStandardOutput();
    return said.contains(ready);
}

std::string XSession::Unusable()
{
    QStringList tools = {"Xvfb", "xdotool"};
    if (options_.windowManager)
        tools << "openbox";
    // Tools come first: without Xvfb the display would be empty too, and the later message would
    // hide the real cause.
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool.toStdString() + " is not installed; ./dev installs it (Debian packages "
                                        "xvfb, xdotool, openbox)";
    // Reading the error output also empties it, so a second call repeats the reason without the
    // text already read.
    if (display_.isEmpty())
        return "Xvfb did not start: " + Errors();
    if (options_.windowManager && !windowManagerReady_)
        return "openbox did not start: " + windowManager_.readAllStandardError().toStdString();
    return {};
}

QProcessEnvironment XSession::Environment() const
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    return environment;
}

QProcessEnvironment XSession::ProgramEnvironment() const
{
    auto environment = Environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

std::optional<QString> XSession::Xdo(const QStringList& arguments) const
{
    // If xdotool overruns the wait, this object's destructor ends it on return, so a failed call
    // can last longer than patienceMs.
    OwnProcess xdo(options_.patienceMs);
    xdo.setProcessEnvironment(Environment());
    xdo.start(QStringLiteral("xdotool"), arguments);
    if (!xdo.waitForFinished(options_.patienceMs) || xdo.exitStatus() != QProcess::NormalExit ||
        xdo.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
}

QRect XSession::ControlGeometry(const QString& control) const
{
    return xsession::ControlGeometry(options_.formDescription, control);
}

std::optional<QString> XSession::WaitForWindow(const QString& title) const
{
    // The --sync option makes xdotool wait for a match, so the limit is the one in Xdo. The
    // anchors keep "Board" from matching a window called "Board 2".
    const auto found = Xdo({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found || found->isEmpty())
        return std::nullopt;
    // Several matches come one id to a line; the first is taken.
    return found->section('\n', 0, 0);
}

bool XSession::Click(const QString& window, const QString& control) const
{
    // A control with Left 10, Top 20, Width 75 and Height 25 is clicked at (47, 32), counted from
    // the window's corner. Move and click go in one xdotool call, so they run in that order.
    const QPoint at = ControlGeometry(control).center();
    return Xdo({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                "click", "1"})
        .has_value();
}

} // namespace xsession
