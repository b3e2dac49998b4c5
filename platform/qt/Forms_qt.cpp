// The application and the message dialogs over Qt Widgets.
#include "Forms.h"
#include "QtControls.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

// The program's icon as the program carries it (an XPM image's text, built in from app/), as
// Windows finds a program's MAINICON resource. Weak: test programs carry none.
extern const std::string_view MAINICON __attribute__((weak));

namespace {

// The icon is read as this format only: left to guess, Qt loads every image plugin (and the
// SVG module) to ask each whether it can read it, before the window can show.
constexpr const char* MainIconFormat = "XPM";

// The form descriptions name Windows' classic dialog font, which other systems lack; a
// face with close metrics keeps the captions inside their stored sizes.
constexpr const char* StoredFontFamily = "MS Sans Serif";
const QStringList StoredFontSubstitutes = {"Liberation Sans", "Arimo", "DejaVu Sans"};

// The program's icon; none when the program carries no icon resource (test programs).
QIcon MainIcon()
{
    if (&MAINICON == nullptr)
        return {};
    QByteArray bytes = QByteArray::fromRawData(MAINICON.data(), qsizetype(MAINICON.size()));
    QBuffer data(&bytes);
    QImageReader reader(&data, MainIconFormat);
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

int ShowModal(QMessageBox& box)
{
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::NoIcon);
    box.exec();
    return IDOK;
}

} // namespace

struct TNativeApplication
{
    std::unique_ptr<QApplication> Qt;
};

TApplication::TApplication(int& argc, char** argv)
    : argc_(argc), argv_(argv), native_(std::make_unique<TNativeApplication>())
{}

TApplication::~TApplication()
{
    forms_.clear(); // their widgets before the toolkit
}

// Without a display the toolkit aborts the process with advice about reinstalling; say
// plainly what is missing instead.
static void RequireDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw Exception("Keine grafische Oberfläche gefunden: "
                        "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.");
#endif
}

// Qt's messages while the toolkit starts, passed on to the handler before; and the one that
// would abort the process when no platform could start (a display that does not answer).
static QtMessageHandler messagesBeforeStart = nullptr;

[[noreturn]] static void EndWithoutDisplay()
{
    const QString display =
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            ? QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY")
            : QStringLiteral("WAYLAND_DISPLAY=") + qEnvironmentVariable("WAYLAND_DISPLAY");
    Exception exception("Keine grafische Oberfläche gefunden: " + FromQString(display) +
                        " antwortet nicht.");
    Application->ShowException(&exception);
    // Half-made, the toolkit cannot be taken down; the program ends as after any error at start.
    std::_Exit(EXIT_SUCCESS);
}

static void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        EndWithoutDisplay();
    if (messagesBeforeStart != nullptr)
        messagesBeforeStart(type, context, text);
}

void TApplication::Initialize()
{
    if (native_->Qt)
        return;
    RequireDisplay();
    QFont::insertSubstitutions(StoredFontFamily, StoredFontSubstitutes);
    messagesBeforeStart = qInstallMessageHandler(WhileStarting);
    native_->Qt = std::make_unique<QApplication>(argc_, argv_);
    qInstallMessageHandler(messagesBeforeStart);
    if (const QIcon icon = MainIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TApplication::Run()
{
    if (!native_->Qt)
        Initialize();
    if (MainForm != nullptr)
        MainForm->Show();
    QApplication::exec();
}

void TApplication::ShowException(Exception* E)
{
    if (!native_->Qt) {
        std::fprintf(stderr, "%s: %s\n", Title().c_str(), E->what());
        return;
    }
    QMessageBox box(QMessageBox::Critical, ToQString(Title()), ToQString(E->Message),
                    QMessageBox::Ok);
    box.exec();
}

int TApplication::MessageBox(const String& Text, const String& Caption, int /*Flags*/)
{
    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr)
        owner = Widget(MainForm);
    QMessageBox box(owner);
    box.setWindowTitle(ToQString(Caption));
    box.setText(ToQString(Text));
    return ShowModal(box);
}

String TApplication::ExecutablePath() const
{
    return native_->Qt ? FromQString(QCoreApplication::applicationFilePath())
                       : FromQString(QString::fromLocal8Bit(argc_ > 0 ? argv_[0] : ""));
}

void ShowMessage(const String& Text)
{
    QMessageBox box; // no owner: centred on the screen
    box.setWindowTitle(ToQString(Application->Title()));
    box.setText(ToQString(Text));
    ShowModal(box);
}
