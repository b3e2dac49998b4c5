#include "Forms.h"

#include "FormDescription.h"
#include "StdCtrls.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

TApplication* Application = nullptr;

namespace {

// Kept on each control that has a click handler, so the wiring can be read back.
constexpr const char* OnClickProperty = "OnClick";

// The description stores the window's outer size; the client area is that less a usual frame.
constexpr int FrameBorder = 4; // each side
constexpr int FrameTitleBar = 19;

// The places, sizes and fonts as stored are pixels at this resolution; no other is scaled yet.
constexpr int DesignedPixelsPerInch = 96;

constexpr int MaxCoordinate = 32767;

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

namespace {

using FormDescription::Object;
using FormDescription::Property;
using FormDescription::Value;

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[noreturn]] void Refuse(int line, const QString& what)
{
    throw Exception(QStringLiteral("Formularbeschreibung, Zeile %1: %2").arg(line).arg(what));
}

[[noreturn]] void RefuseValue(const Property& property, const QString& expected)
{
    Refuse(property.line,
           QStringLiteral("%1 = %2 erwartet").arg(FromUtf8(property.name), expected));
}

int Integer(const Property& property, int low, int high)
{
    const Value& value = property.value;
    if (value.kind != Value::Kind::Integer || value.integer < low || value.integer > high)
        RefuseValue(property, QStringLiteral("eine Zahl von %1 bis %2").arg(low).arg(high));
    return value.integer;
}

QString Text(const Property& property)
{
    if (property.value.kind != Value::Kind::String)
        RefuseValue(property, QStringLiteral("'Text'"));
    return FromUtf8(property.value.text);
}

// The identifier given, which must be `only` when that is named.
std::string Identifier(const Property& property, const char* only = nullptr)
{
    const Value& value = property.value;
    if (value.kind != Value::Kind::Identifier || (only != nullptr && value.text != only))
        RefuseValue(property, only != nullptr ? QString::fromLatin1(only) : QStringLiteral("Name"));
    return value.text;
}

// Font.Name, Font.Height (negative: the character height in pixels), Font.Style and Font.Color;
// false for any other property.
bool ApplyFontProperty(QWidget* control, const Property& property)
{
    QFont font = control->font();
    if (property.name == "Font.Name") {
        font.setFamily(Text(property));
    } else if (property.name == "Font.Height") {
        font.setPixelSize(-Integer(property, -MaxCoordinate, -1));
    } else if (property.name == "Font.Style") {
        if (property.value.kind != Value::Kind::Set)
            RefuseValue(property, QStringLiteral("[fsBold, fsItalic, fsUnderline, fsStrikeOut]"));
        font.setBold(false);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        for (const std::string& style : property.value.items) {
            if (style == "fsBold")
                font.setBold(true);
            else if (style == "fsItalic")
                font.setItalic(true);
            else if (style == "fsUnderline")
                font.setUnderline(true);
            else if (style == "fsStrikeOut")
                font.setStrikeOut(true);
            else
                Refuse(property.line,
                       QStringLiteral("unbekannter Schriftstil %1").arg(FromUtf8(style)));
        }
    } else if (property.name == "Font.Color") {
        Identifier(property, "clWindowText"); // the platform's text colour, which it keeps
        return true;
    } else {
        return false;
    }
    control->setFont(font);
    return true;
}

QWidget* CreateControl(const Object& object, QWidget* parent)
{
    const std::string& name = object.className;
    if (name == "TButton")
        return new TButton(parent);
    if (name == "TCheckBox")
        return new TCheckBox(parent);
    if (name == "TEdit")
        return new TEdit(parent);
    if (name == "TLabel")
        return new TLabel(parent);
    if (name == "TGroupBox")
        return new TGroupBox(parent);
    Refuse(object.line, QStringLiteral("unbekannte Klasse %1").arg(FromUtf8(name)));
}

class DescriptionLoader
{
public:
    DescriptionLoader(TForm& form, const TPublishedBindings& published)
        : form_(form), published_(published)
    {}

    void Load(std::string_view description)
    {
        Object root;
        try {
            root = FormDescription::Read(description);
        } catch (const FormDescription::Error& error) {
            throw Exception(QStringLiteral("Formularbeschreibung, ") +
                            QString::fromUtf8(error.what()));
        }
        form_.setObjectName(FromUtf8(root.name));
        for (const Property& property : root.properties)
            ApplyFormProperty(property);
        // The controls' fonts derive from the form's, so they are made after it is set.
        CreateControls(root, &form_);
        for (const auto& [name, store] : published_.Fields)
            if (!filled_.contains(name))
                Refuse(root.line,
                       QStringLiteral("kein Steuerelement für das Feld %1").arg(FromUtf8(name)));
        // Qt's focus chain is a ring through the window: this fixes the ring's order, but the
        // window still hands its first focus to the first control written, not to TabOrder 0.
        std::vector<QWidget*> chain;
        TabChain(&form_, chain);
        for (std::size_t i = 1; i < chain.size(); ++i)
            QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

private:
    void ApplyFormProperty(const Property& property)
    {
        const std::string& name = property.name;
        if (name == "Left") {
            form_.move(Integer(property, -MaxCoordinate, MaxCoordinate), form_.y());
        } else if (name == "Top") {
            form_.move(form_.x(), Integer(property, -MaxCoordinate, MaxCoordinate));
        } else if (name == "Width") {
            form_.resize(Integer(property, 2 * FrameBorder, MaxCoordinate) - 2 * FrameBorder,
                         form_.height());
        } else if (name == "Height") {
            const int frame = FrameTitleBar + 2 * FrameBorder;
            form_.resize(form_.width(), Integer(property, frame, MaxCoordinate) - frame);
        } else if (name == "Caption") {
            form_.setWindowTitle(Text(property));
        } else if (name == "Color") {
            Identifier(property, "clBtnFace"); // the platform's window colour, which it keeps
        } else if (name == "PixelsPerInch") {
            Integer(property, DesignedPixelsPerInch, DesignedPixelsPerInch);
        } else if (!ApplyFontProperty(&form_, property)) {
            RefuseProperty(property, form_.objectName());
        }
    }

    void CreateControls(const Object& parentObject, QWidget* parent)
    {
        std::map<int, QWidget*>& tabOrder = tabOrders_[parent];
        for (const Object& object : parentObject.children) {
            if (parent != &form_ && qobject_cast<TGroupBox*>(parent) == nullptr)
                Refuse(object.line, QStringLiteral("%1 kann keine Steuerelemente enthalten")
                                        .arg(FromUtf8(parentObject.name)));
            QWidget* control = CreateControl(object, parent);
            control->setObjectName(FromUtf8(object.name));
            StoreInField(object, control);
            for (const Property& property : object.properties)
                if (const auto order = ApplyControlProperty(control, object, property)) {
                    if (!tabOrder.emplace(*order, control).second)
                        Refuse(property.line, QStringLiteral("TabOrder %1 doppelt").arg(*order));
                }
            if (auto* label = qobject_cast<TLabel*>(control))
                label->AutoSize(); // in its font, with its text
            CreateControls(object, control);
        }
    }

    void StoreInField(const Object& object, QWidget* control)
    {
        const auto field = published_.Fields.find(object.name);
        if (field == published_.Fields.end())
            Refuse(object.line,
                   QStringLiteral("kein Feld %1 im Formular").arg(FromUtf8(object.name)));
        if (!field->second(control))
            Refuse(object.line, QStringLiteral("das Feld %1 ist kein %2")
                                    .arg(FromUtf8(object.name), FromUtf8(object.className)));
        filled_.insert(object.name);
    }

    // Applies the property; gives the control's tab order when that is the property.
    std::optional<int> ApplyControlProperty(QWidget* control, const Object& object,
                                            const Property& property)
    {
        const std::string& name = property.name;
        if (name == "Left") {
            control->move(Integer(property, -MaxCoordinate, MaxCoordinate), control->y());
        } else if (name == "Top") {
            control->move(control->x(), Integer(property, -MaxCoordinate, MaxCoordinate));
        } else if (name == "Width") {
            control->resize(Integer(property, 0, MaxCoordinate), control->height());
        } else if (name == "Height") {
            control->resize(control->width(), Integer(property, 0, MaxCoordinate));
        } else if (name == "Caption" && qobject_cast<QAbstractButton*>(control) != nullptr) {
            qobject_cast<QAbstractButton*>(control)->setText(Text(property));
        } else if (name == "Caption" && qobject_cast<QLabel*>(control) != nullptr) {
            qobject_cast<QLabel*>(control)->setText(Text(property));
        } else if (name == "Caption" && qobject_cast<QGroupBox*>(control) != nullptr) {
            qobject_cast<QGroupBox*>(control)->setTitle(Text(property));
        } else if (name == "Text" && qobject_cast<QLineEdit*>(control) != nullptr) {
            qobject_cast<QLineEdit*>(control)->setText(Text(property));
        } else if (name == "TabOrder") {
            return Integer(property, 0, MaxCoordinate);
        } else if (name == "OnClick") {
            BindClick(control, object, property);
        } else if (!ApplyFontProperty(control, property)) {
            RefuseProperty(property, FromUtf8(object.name));
        }
        return std::nullopt;
    }

    void BindClick(QWidget* control, const Object& object, const Property& property)
    {
        const std::string handlerName = Identifier(property);
        auto* source = dynamic_cast<TClickSource*>(control);
        const auto handler = published_.Handlers.find(handlerName);
        if (source == nullptr || handler == published_.Handlers.end())
            Refuse(property.line, QStringLiteral("%1 kann nicht an %2 gebunden werden")
                                      .arg(FromUtf8(object.name), FromUtf8(handlerName)));
        source->OnClick = handler->second;
        control->setProperty(OnClickProperty, FromUtf8(handlerName));
    }

    [[noreturn]] static void RefuseProperty(const Property& property, const QString& owner)
    {
        Refuse(property.line,
               QStringLiteral("%1 kennt keine Eigenschaft %2").arg(owner, FromUtf8(property.name)));
    }

    // The controls in the order Tab visits them: each parent's by their TabOrder, a container's
    // own controls right after it.
    void TabChain(QWidget* parent, std::vector<QWidget*>& chain) const
    {
        const auto found = tabOrders_.find(parent);
        if (found == tabOrders_.end())
            return;
        for (const auto& [order, control] : found->second) {
            chain.push_back(control);
            TabChain(control, chain);
        }
    }

    TForm& form_;
    const TPublishedBindings& published_;
    std::set<std::string> filled_;
    std::map<QWidget*, std::map<int, QWidget*>> tabOrders_;
};

} // namespace

void TForm::ApplyDescription(std::string_view description, const TPublishedBindings& bindings)
{
    DescriptionLoader(*this, bindings).Load(description);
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
