// The toolkit-free half of the forms: the stored description applied to a form through the
// controls' own interface, the application's title and its handling of failures.
#include "Forms.h"

#include "ExtCtrls.h"
#include "FormDescription.h"
#include "StdCtrls.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

TApplication* Application = nullptr;

namespace {

using FormDescription::Object;
using FormDescription::Property;
using FormDescription::Value;

// A form's stored outer size holds at least its frame: the borders and the title bar.
constexpr int MinFormWidth = 8;
constexpr int MinFormHeight = 27;

// Places, sizes and fonts as stored are pixels at this resolution; the backends scale them.
constexpr int DesignedPixelsPerInch = 96;

constexpr int MaxCoordinate = 32767;

[[noreturn]] void Refuse(int line, const String& what)
{
    throw Exception("Formularbeschreibung, Zeile " + IntToStr(line) + ": " + what);
}

[[noreturn]] void RefuseValue(const Property& property, const String& expected)
{
    Refuse(property.line, property.name + " = " + expected + " erwartet");
}

[[noreturn]] void RefuseProperty(const Property& property, const String& owner)
{
    Refuse(property.line, owner + " kennt keine Eigenschaft " + property.name);
}

int Integer(const Property& property, int low, int high)
{
    const Value& value = property.value;
    if (value.kind != Value::Kind::Integer || value.integer < low || value.integer > high)
        RefuseValue(property, "eine Zahl von " + IntToStr(low) + " bis " + IntToStr(high));
    return value.integer;
}

String Text(const Property& property)
{
    if (property.value.kind != Value::Kind::String)
        RefuseValue(property, "'Text'");
    return property.value.text;
}

// The identifier given, which must be `only` when that is named.
String Identifier(const Property& property, const char* only = nullptr)
{
    const Value& value = property.value;
    if (value.kind != Value::Kind::Identifier || (only != nullptr && value.text != only))
        RefuseValue(property, only != nullptr ? only : "Name");
    return value.text;
}

// Left, Top, Width and Height; false for any other property.
bool ApplyBoundsProperty(TBounds& bounds, const Property& property, int minWidth, int minHeight)
{
    if (property.name == "Left")
        bounds.Left = Integer(property, -MaxCoordinate, MaxCoordinate);
    else if (property.name == "Top")
        bounds.Top = Integer(property, -MaxCoordinate, MaxCoordinate);
    else if (property.name == "Width")
        bounds.Width = Integer(property, minWidth, MaxCoordinate);
    else if (property.name == "Height")
        bounds.Height = Integer(property, minHeight, MaxCoordinate);
    else
        return false;
    return true;
}

// Font.Name, Font.Height (negative: the character height in pixels), Font.Style, Font.Pitch and
// Font.Color; false for any other property.
bool ApplyFontProperty(TFont& font, const Property& property)
{
    if (property.name == "Font.Name") {
        font.Name = Text(property);
    } else if (property.name == "Font.Height") {
        font.Height = Integer(property, -MaxCoordinate, -1);
    } else if (property.name == "Font.Style") {
        if (property.value.kind != Value::Kind::Set)
            RefuseValue(property, "[fsBold, fsItalic, fsUnderline, fsStrikeOut]");
        font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
        for (const std::string& style : property.value.items) {
            if (style == "fsBold")
                font.Bold = true;
            else if (style == "fsItalic")
                font.Italic = true;
            else if (style == "fsUnderline")
                font.Underline = true;
            else if (style == "fsStrikeOut")
                font.StrikeOut = true;
            else
                Refuse(property.line, "unbekannter Schriftstil " + style);
        }
    } else if (property.name == "Font.Pitch") {
        const String pitch = Identifier(property);
        if (pitch == "fpDefault")
            font.Pitch = fpDefault;
        else if (pitch == "fpVariable")
            font.Pitch = fpVariable;
        else if (pitch == "fpFixed")
            font.Pitch = fpFixed;
        else
            RefuseValue(property, "fpDefault, fpVariable oder fpFixed");
    } else if (property.name == "Font.Color") {
        Identifier(property, "clWindowText"); // the platform's text colour, which it keeps
    } else {
        return false;
    }
    return true;
}

// The handler a property such as OnClick names, from the form's published ones; refuses a name
// the form lacks.
using HandlerNamed = std::function<TNotifyEvent(const Property& property)>;

// A class's own properties, beyond its place, text, font, tab order and OnClick; false for a
// property it does not know.
using OwnProperty = bool (*)(TWinControl* control, const Property& property,
                             const HandlerNamed& handler);

bool ButtonProperty(TWinControl* control, const Property& property, const HandlerNamed& handler)
{
    auto* button = static_cast<TButton*>(control);
    if (property.name == "OnMouseDown")
        button->OnMouseDown = handler(property);
    else if (property.name == "OnMouseUp")
        button->OnMouseUp = handler(property);
    else
        return false;
    return true;
}

struct NamedColor
{
    const char* name;
    TColor color;
};
const NamedColor NamedColors[] = {
    {"clBlack", clBlack},   {"clMaroon", clMaroon},   {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy},     {"clPurple", clPurple},   {"clTeal", clTeal},   {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed},         {"clLime", clLime},   {"clYellow", clYellow},
    {"clBlue", clBlue},     {"clFuchsia", clFuchsia}, {"clAqua", clAqua},   {"clWhite", clWhite},
};

TColor Color(const Property& property)
{
    if (property.value.kind == Value::Kind::Identifier)
        for (const NamedColor& named : NamedColors)
            if (property.value.text == named.name)
                return named.color;
    RefuseValue(property, "eine Farbe von clBlack bis clWhite");
}

bool ShapeProperty(TWinControl* control, const Property& property, const HandlerNamed&)
{
    auto* shape = static_cast<TShape*>(control);
    if (property.name == "Shape") {
        const String type = Identifier(property);
        if (type == "stCircle")
            shape->SetShape(stCircle);
        else if (type == "stRectangle")
            shape->SetShape(stRectangle);
        else
            RefuseValue(property, "stRectangle oder stCircle");
    } else if (property.name == "Brush.Color") {
        shape->SetBrush({Color(property)});
    } else if (property.name == "Hint") {
        shape->SetHint(Text(property));
    } else {
        return false;
    }
    return true;
}

// The bound of a log's lines, to keep a long session's memory in check.
constexpr int MaxListBoxItems = 1000000;

bool ListBoxProperty(TWinControl* control, const Property& property, const HandlerNamed&)
{
    if (property.name != "MaxItems")
        return false;
    static_cast<TListBox*>(control)->SetMaxItems(Integer(property, 0, MaxListBoxItems));
    return true;
}

// Each class the description may name, with the size a control of it has when the description
// gives none (the designer's defaults), the property that holds its text, whether it takes the
// focus (and so a TabOrder), and its own properties.
struct ControlClass
{
    const char* name = nullptr;
    std::unique_ptr<TWinControl> (*make)(TWinControl* parent) = nullptr;
    TBounds bounds{};
    const char* textProperty = nullptr; // Caption, Text, or none
    bool takesFocus = false;
    OwnProperty own = nullptr;
};

template <class Control> std::unique_ptr<TWinControl> Make(TWinControl* parent)
{
    return std::make_unique<Control>(parent);
}

const ControlClass ControlClasses[] = {
    {"TButton", Make<TButton>, {0, 0, 75, 25}, "Caption", true, ButtonProperty},
    {"TCheckBox", Make<TCheckBox>, {0, 0, 97, 17}, "Caption", true},
    {"TEdit", Make<TEdit>, {0, 0, 121, 21}, "Text", true},
    {"TLabel", Make<TLabel>, {0, 0, 0, 13}, "Caption", false},
    {"TGroupBox", Make<TGroupBox>, {0, 0, 185, 105}, "Caption", true},
    {"TShape", Make<TShape>, {0, 0, 65, 65}, nullptr, false, ShapeProperty},
    {"TListBox", Make<TListBox>, {0, 0, 121, 97}, nullptr, true, ListBoxProperty},
};

const ControlClass& ClassOf(const Object& object)
{
    for (const ControlClass& known : ControlClasses)
        if (object.className == known.name)
            return known;
    Refuse(object.line, "unbekannte Klasse " + object.className);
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
            throw Exception(String("Formularbeschreibung, ") + error.what());
        }
        form_.Name = root.name;
        TBounds bounds = form_.Bounds();
        TFont font = form_.Font();
        for (const Property& property : root.properties)
            ApplyFormProperty(property, bounds, font);
        form_.SetBounds(bounds);
        // The controls' fonts derive from the form's, so they are made after it is set.
        form_.SetFont(font);
        CreateControls(root, &form_);
        for (const auto& [name, store] : published_.Fields)
            if (!filled_.contains(name))
                Refuse(root.line, "kein Steuerelement für das Feld " + name);
        std::vector<TWinControl*> chain;
        TabChain(&form_, chain);
        form_.SetTabChain(std::move(chain));
    }

private:
    void ApplyFormProperty(const Property& property, TBounds& bounds, TFont& font)
    {
        const std::string& name = property.name;
        if (ApplyBoundsProperty(bounds, property, MinFormWidth, MinFormHeight)) {
        } else if (name == "Caption") {
            form_.SetCaption(Text(property));
        } else if (name == "Color") {
            Identifier(property, "clBtnFace"); // the platform's window colour, which it keeps
        } else if (name == "PixelsPerInch") {
            Integer(property, DesignedPixelsPerInch, DesignedPixelsPerInch);
        } else if (!ApplyFontProperty(font, property)) {
            RefuseProperty(property, form_.Name);
        }
    }

    void CreateControls(const Object& parentObject, TWinControl* parent)
    {
        std::map<int, TWinControl*>& tabOrder = tabOrders_[parent];
        for (const Object& object : parentObject.children) {
            if (parent != &form_ && dynamic_cast<TGroupBox*>(parent) == nullptr)
                Refuse(object.line, parentObject.name + " kann keine Steuerelemente enthalten");
            const ControlClass& controlClass = ClassOf(object);
            std::unique_ptr<TWinControl> made = controlClass.make(parent);
            TWinControl* control = made.get();
            parent->InsertControl(std::move(made));
            control->Name = object.name;
            StoreInField(object, control);
            TBounds bounds = controlClass.bounds;
            TFont font = parent->Font(); // a control takes its parent's font unless it has its own
            for (const Property& property : object.properties)
                ApplyControlProperty(control, controlClass, object, property, bounds, font);
            control->SetFont(font);
            control->SetBounds(bounds);
            if (control->TabOrder >= 0 && !tabOrder.emplace(control->TabOrder, control).second)
                Refuse(tabOrderLine_, "TabOrder " + IntToStr(control->TabOrder) + " doppelt");
            if (auto* label = dynamic_cast<TLabel*>(control))
                label->AutoSize(); // in its font, with its text
            CreateControls(object, control);
        }
    }

    void StoreInField(const Object& object, TWinControl* control)
    {
        const auto field = published_.Fields.find(object.name);
        if (field == published_.Fields.end())
            Refuse(object.line, "kein Feld " + object.name + " im Formular");
        if (!field->second(control))
            Refuse(object.line, "das Feld " + object.name + " ist kein " + object.className);
        filled_.insert(object.name);
    }

    void ApplyControlProperty(TWinControl* control, const ControlClass& controlClass,
                              const Object& object, const Property& property, TBounds& bounds,
                              TFont& font)
    {
        const std::string& name = property.name;
        const auto handler = [&](const Property& named) { return Handler(object, named); };
        if (ApplyBoundsProperty(bounds, property, 0, 0)) {
        } else if (controlClass.textProperty != nullptr && name == controlClass.textProperty) {
            control->SetText(Text(property));
        } else if (name == "TabOrder" && controlClass.takesFocus) {
            control->TabOrder = Integer(property, 0, MaxCoordinate);
            tabOrderLine_ = property.line;
        } else if (name == "OnClick") {
            BindClick(control, object, property);
        } else if (controlClass.own != nullptr && controlClass.own(control, property, handler)) {
        } else if (!ApplyFontProperty(font, property)) {
            RefuseProperty(property, object.name);
        }
    }

    TNotifyEvent Handler(const Object& object, const Property& property) const
    {
        const std::string handlerName = Identifier(property);
        const auto handler = published_.Handlers.find(handlerName);
        if (handler == published_.Handlers.end())
            Refuse(property.line,
                   object.name + " kann nicht an " + handlerName + " gebunden werden");
        return handler->second;
    }

    void BindClick(TWinControl* control, const Object& object, const Property& property)
    {
        auto* source = dynamic_cast<TClickSource*>(control);
        if (source == nullptr)
            Refuse(property.line,
                   object.name + " kann nicht an " + Identifier(property) + " gebunden werden");
        source->OnClick = Handler(object, property);
        source->OnClickName = Identifier(property);
    }

    // The controls in the order Tab visits them: each parent's by their TabOrder, a container's
    // own controls right after it.
    void TabChain(TWinControl* parent, std::vector<TWinControl*>& chain) const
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
    std::map<TWinControl*, std::map<int, TWinControl*>> tabOrders_;
    int tabOrderLine_ = 0;
};

} // namespace

void TForm::ApplyDescription(std::string_view description, const TPublishedBindings& bindings)
{
    DescriptionLoader(*this, bindings).Load(description);
}

namespace {

// Lower case for ASCII and the Latin-1 capitals (two bytes in UTF-8), which is what program
// names carry; anything else is kept.
String LowerCase(const String& text)
{
    String lower = text;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        auto byte = static_cast<unsigned char>(lower[i]);
        if (byte >= 'A' && byte <= 'Z') {
            lower[i] = static_cast<char>(byte - 'A' + 'a');
        } else if (byte == 0xC3 && i + 1 < lower.size()) {
            const auto next = static_cast<unsigned char>(lower[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) // À to Þ, but for ×
                lower[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return lower;
}

} // namespace

String TitleFromExecutable(const String& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const String fileName = slash == String::npos ? path : path.substr(slash + 1);
    const String stem = fileName.substr(0, fileName.find('.'));
    if (stem.empty())
        return {};
    // The first character whole, however many bytes it takes.
    std::size_t first = 1;
    while (first < stem.size() && (static_cast<unsigned char>(stem[first]) & 0xC0) == 0x80)
        ++first;
    return stem.substr(0, first) + LowerCase(stem.substr(first));
}

namespace {

int FittedStart(int start, int size, int areaStart, int areaSize)
{
    if (size >= areaSize)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaSize - size);
}

} // namespace

TBounds FittedInWorkArea(const TBounds& frame, const TBounds& workArea)
{
    return {FittedStart(frame.Left, frame.Width, workArea.Left, workArea.Width),
            FittedStart(frame.Top, frame.Height, workArea.Top, workArea.Height), frame.Width,
            frame.Height};
}

String TApplication::Title() const
{
    return TitleFromExecutable(ExecutablePath());
}

void TApplication::HandleException(TObject* /*Sender*/)
{
    try {
        throw;
    } catch (Exception& exception) {
        ShowException(&exception);
    } catch (const std::exception& failure) {
        Exception exception(failure.what());
        ShowException(&exception);
    } catch (...) {
        Exception exception("Unbekannter Fehler");
        ShowException(&exception);
    }
}

namespace {

// TThread::Queue's procedures, oldest first, and the application that runs them while it takes
// them: from its initialization until it goes.
std::mutex queueLock;
std::deque<TThread::TThreadProcedure> queued;
TApplication* queueTaker = nullptr;

} // namespace

void TThread::Queue(TThreadProcedure Procedure)
{
    const std::lock_guard lock(queueLock);
    if (queueTaker == nullptr || !Procedure)
        return;
    queued.push_back(std::move(Procedure));
    // One wake-up for all queued until it comes: a busy window's thread is not flooded.
    if (queued.size() == 1)
        queueTaker->WakeQueue();
}

void TApplication::OpenQueue()
{
    const std::lock_guard lock(queueLock);
    queueTaker = this;
}

void TApplication::CloseQueue()
{
    std::deque<TThread::TThreadProcedure> dropped;
    {
        const std::lock_guard lock(queueLock);
        if (queueTaker != this)
            return;
        queueTaker = nullptr;
        dropped.swap(queued);
    } // destroyed unlocked: what they hold may queue again, and finds the queue closed
}

void TApplication::RunQueued()
{
    // One at a time, each taken out before it runs: a procedure that shows a dialog runs an
    // event loop of its own, and those queued behind it wait for it (no wake-up is posted while
    // the queue is not empty), so each starts after the one queued before it.
    for (;;) {
        TThread::TThreadProcedure next;
        {
            const std::lock_guard lock(queueLock);
            if (queueTaker != this || queued.empty())
                return;
            next = std::move(queued.front());
            queued.pop_front();
        }
        try {
            next();
        } catch (...) {
            HandleException(this);
        }
    }
}
