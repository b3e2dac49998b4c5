// The application and the message dialogs over Qt Widgets.
#include "Forms.h"
#include "QtControls.h"
#include "QtStart.h"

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
    CloseQueue();   // before the toolkit, which may still deliver a wake-up as it goes
    forms_.clear(); // their widgets before the toolkit
}

// Ends the program where the display named does not answer: the toolkit is half-made then, so
// the reason is shown as the entry would show it, and the program ends as after any failed start.
[[noreturn]] static void EndWithoutDisplay(const std::string& reason)
{
    Exception exception(reason);
    Application->ShowException(&exception);
    std::_Exit(EXIT_FAILURE);
}

void TApplication::Initialize()
{
    if (native_->Qt)
        return;
    if (const std::string missing = qtstart::MissingDisplay(); !missing.empty())
        throw Exception(missing);
    QFont::insertSubstitutions(StoredFontFamily, StoredFontSubstitutes);
    native_->Qt = qtstart::StartApplication(argc_, argv_, EndWithoutDisplay);
    if (const QIcon icon = MainIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
    OpenQueue();
}

void TApplication::WakeQueue()
{
    // An event for the application object, delivered on its thread by its event loop.
    QMetaObject::invokeMethod(
        native_->Qt.get(), [this] { RunQueued(); }, Qt::QueuedConnection);
}

void TApplication::Run()
{
    if (!native_->Qt)
        Initialize();
    if (MainForm != nullptr)
        MainForm->Show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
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
