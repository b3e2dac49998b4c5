#include "Forms.h"

#include "StdCtrls.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

TApplication* Application = nullptr;

namespace {

constexpr const char* OnClickProperty = "OnClick";
constexpr const char* FontHeightProperty = "FontHeight";
constexpr const char* LeftProperty = "Left";
constexpr const char* TopProperty = "Top";
constexpr const char* HandlerParameters = "(TObject*)";

// The program's icon, carried by the program as a resource under this name, in this format.
// It is read as that format only: left to guess, Qt loads every image plugin (and the SVG
// module) to ask each whether it can read the file, before the window can show.
constexpr const char* MainIconResource = ":/MAINICON";
constexpr const char* MainIconFormat = "XPM";

// The form descriptions name Windows' classic dialog font, which other systems lack; a
// face with close metrics keeps the captions inside their stored sizes.
constexpr const char* StoredFontFamily = "MS Sans Serif";
const QStringList StoredFontSubstitutes = {"Liberation Sans", "Arimo", "DejaVu Sans"};

// The program's icon; none when the program carries no icon resource (test programs).
QIcon MainIcon()
{
    if (!QFile::exists(MainIconResource))
        return {};
    QImageReader reader(MainIconResource, MainIconFormat);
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

String TitleFromExecutable(const String& path)
{
    const String fileName = QFileInfo(path).fileName();
    const String stem = fileName.left(fileName.indexOf(u'.'));
    return stem.left(1) + stem.mid(1).toLower();
}

TForm::TForm(TComponent* /*owner*/) : QWidget(nullptr) {}

void TForm::BindDescription()
{
    BindControl(this); // first: the controls' fonts derive from the form's
    for (QWidget* control : findChildren<QWidget*>())
        BindControl(control);

    const QVariant left = property(LeftProperty);
    const QVariant top = property(TopProperty);
    if (left.isValid() && top.isValid())
        move(left.toInt(), top.toInt());
}

void TForm::BindControl(QWidget* control)
{
    if (const QVariant height = control->property(FontHeightProperty); height.isValid()) {
        QFont font = control->font();
        font.setPixelSize(-height.toInt());
        control->setFont(font);
    }
    if (auto* label = qobject_cast<TLabel*>(control))
        label->AutoSize();

    const QVariant handler = control->property(OnClickProperty);
    if (!handler.isValid())
        return;
    const QByteArray signature = handler.toByteArray() + HandlerParameters;
    const int index = metaObject()->indexOfMethod(signature.constData());
    auto* source = dynamic_cast<TClickSource*>(control);
    if (index < 0 || source == nullptr)
        throw Exception(QStringLiteral("Formularbeschreibung: %1 kann nicht an %2 gebunden werden")
                            .arg(control->objectName(), QString::fromUtf8(signature)));

    source->OnClick = [this, index](TObject* Sender) {
        void* arguments[] = {nullptr, &Sender};
        QMetaObject::metacall(this, QMetaObject::InvokeMetaMethod, index, arguments);
    };
}

TApplication::TApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {}

TApplication::~TApplication() = default;

// Without a display the toolkit aborts the process with advice about reinstalling; say
// plainly what is missing instead.
static void RequireDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw Exception(QStringLiteral("Keine grafische Oberfläche gefunden: "
                                       "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt."));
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
    Exception exception(
        QStringLiteral("Keine grafische Oberfläche gefunden: %1 antwortet nicht.").arg(display));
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
    if (qt_)
        return;
    RequireDisplay();
    QFont::insertSubstitutions(StoredFontFamily, StoredFontSubstitutes);
    messagesBeforeStart = qInstallMessageHandler(WhileStarting);
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    qInstallMessageHandler(messagesBeforeStart);
    if (const QIcon icon = MainIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TApplication::Run()
{
    if (!qt_)
        Initialize();
    if (MainForm != nullptr)
        MainForm->show();
    QApplication::exec();
}

void TApplication::ShowException(Exception* E)
{
    if (!qt_) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), E->what());
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title(), E->Message, QMessageBox::Ok);
    box.exec();
}

void TApplication::HandleException(TObject* /*Sender*/)
{
    try {
        throw;
    } catch (Exception& exception) {
        ShowException(&exception);
    } catch (const std::exception& failure) {
        Exception exception(QString::fromLocal8Bit(failure.what()));
        ShowException(&exception);
    } catch (...) {
        Exception exception(QStringLiteral("Unbekannter Fehler"));
        ShowException(&exception);
    }
}

int TApplication::MessageBox(const String& Text, const String& Caption, int /*Flags*/)
{
    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr)
        owner = MainForm;
    QMessageBox box(owner);
    box.setWindowTitle(Caption);
    box.setText(Text);
    return ShowModal(box);
}

String TApplication::Title() const
{
    const String path = qt_ ? QCoreApplication::applicationFilePath()
                            : String::fromLocal8Bit(argc_ > 0 ? argv_[0] : "");
    return TitleFromExecutable(path);
}

void ShowMessage(const String& Text)
{
    QMessageBox box; // no owner: centred on the screen
    box.setWindowTitle(Application->Title());
    box.setText(Text);
    ShowModal(box);
}
