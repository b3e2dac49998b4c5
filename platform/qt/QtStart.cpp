#include "QtStart.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <vector>

namespace qtstart {

namespace {

const std::string NoDisplay = "Keine grafische Oberfläche gefunden: ";
const std::string NoneNamed = NoDisplay + "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.";

bool Named(const char* variable)
{
    return !qEnvironmentVariableIsEmpty(variable);
}

// Where the toolkit looked: the Wayland display when one is named, else the X display.
std::string NotAnswering()
{
    const char* variable = Named("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY";
    return NoDisplay + variable + "=" + qEnvironmentVariable(variable).toStdString() +
           " antwortet nicht.";
}

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::vector<HeldMessage> held;
EndWithoutDisplay endWithoutDisplay = nullptr;

const char* OrNull(const QByteArray& text)
{
    return text.isNull() ? nullptr : text.constData();
}

// The toolkit reports a platform it could not start as a fatal message, which would abort.
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        endWithoutDisplay(Named("DISPLAY") || Named("WAYLAND_DISPLAY") ? NotAnswering()
                                                                       : NoneNamed);
    held.push_back({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

std::string MissingDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!Named("QT_QPA_PLATFORM") && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY"))
        return NoneNamed;
#endif
    return {};
}

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, EndWithoutDisplay end)
{
    endWithoutDisplay = end;
#ifdef SIGPIPE
    // A display that hangs up (at once, or later) would have the toolkit's next write raise
    // SIGPIPE and end the program without a word. Ignored, the write fails, and the toolkit
    // reports the display gone, which is then said plainly.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const QtMessageHandler before = qInstallMessageHandler(WhileStarting);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(before);
    for (const HeldMessage& message : held)
        qt_message_output(message.type,
                          QMessageLogContext(OrNull(message.file), message.line,
                                             OrNull(message.function), OrNull(message.category)),
                          message.text);
    held.clear();
    return application;
}

} // namespace qtstart
