// The main window: its stored description against the design, the window against the
// description, and its wiring. Runs with no port library on the library path, so every open
// attempt fails the way it does on a machine without one.
#include "GuiTest.h"
#include "PortLibrary.h"
#include "StoredForm.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class Window : public WindowTest
{
protected:
    TWinControl* Control(const char* name) const { return FindControl(*form, name); }
    QWidget* FormWidget() const { return Widget(form.get()); }
};

// The window as designed: the facts the stored description must hold. The window is checked
// against the description below; this checks the description itself.
struct Designed
{
    std::string name;
    std::string className;
    std::string parent;
    int left, top, width, height;
    std::string text; // the Caption, or the Text of an edit; empty: none stored
    int fontHeight;   // 0: the form's font
    bool boldUnderlined;
    int tabOrder; // -1: none
    std::string onClick;
};

constexpr const char* FormFace = "MS Sans Serif";

std::vector<Designed> DesignedControls()
{
    std::vector<Designed> rows = {
        {"B_open", "TButton", "Form1", 40, 24, 153, 57, "", -19, false, 0, "B_openClick"},
        {"B_ChkTaster", "TButton", "Form1", 248, 24, 153, 57, "Tasterzustand abfragen", -13, false,
         19, "B_ChkTasterClick"},
        {"Label7", "TLabel", "Form1", 48, 112, 98, 13, "Wert an Port 0 (dez):", 0, false, -1, ""},
        {"E_port0", "TEdit", "Form1", 160, 112, 121, 21, "0", 0, false, 2, ""},
        {"Label1", "TLabel", "Form1", 16, 160, 123, 20, "LEDs an Port 0", -16, true, -1, ""},
        {"Label2", "TLabel", "Form1", 296, 160, 130, 20, "Taster an Port 2", -16, true, -1, ""},
        {"GroupBox1", "TGroupBox", "Form1", 160, 200, 113, 97, "Einstellungen", 0, false, 1, ""},
        {"Label3", "TLabel", "GroupBox1", 16, 24, 52, 13, "9600 Baud", 0, false, -1, ""},
        {"Label4", "TLabel", "GroupBox1", 16, 40, 59, 13, "keine Parität", 0, false, -1, ""},
        {"Label5", "TLabel", "GroupBox1", 16, 56, 54, 13, "8 Datenbits", 0, false, -1, ""},
        {"Label6", "TLabel", "GroupBox1", 16, 72, 42, 13, "1 Stopbit", 0, false, -1, ""},
    };
    // Two columns of eight boxes, 32 pixels apart; only port 0's send their line.
    for (const int port : {0, 2})
        for (int line = 0; line < 8; ++line) {
            const std::string id = std::to_string(port) + "_" + std::to_string(line);
            rows.push_back({"CB_Port" + id, "TCheckBox", "Form1", port == 0 ? 24 : 304,
                            200 + 32 * line, 97, 17,
                            "P " + std::to_string(port) + "." + std::to_string(line), 0, false,
                            3 + (port == 2 ? 8 : 0) + line, port == 0 ? "CB_clicked" : ""});
        }
    return rows;
}

using Properties = std::map<std::string, std::string>;

std::string Shown(const FormDescription::Value& value)
{
    using Kind = FormDescription::Value::Kind;
    switch (value.kind) {
    case Kind::Integer:
        return std::to_string(value.integer);
    case Kind::String:
        return "'" + value.text + "'";
    case Kind::Identifier:
        return value.text;
    case Kind::Set: {
        std::string items;
        for (const auto& item : value.items)
            items += (items.empty() ? "" : ", ") + item;
        return "[" + items + "]";
    }
    }
    return {};
}

// Every property the object stores, so that one the design does not give fails as well.
Properties Stored(const FormDescription::Object& object)
{
    Properties properties;
    for (const auto& property : object.properties)
        properties[property.name] = Shown(property.value);
    return properties;
}

Properties Expected(const Designed& row)
{
    Properties properties = {{"Left", std::to_string(row.left)},
                             {"Top", std::to_string(row.top)},
                             {"Width", std::to_string(row.width)},
                             {"Height", std::to_string(row.height)}};
    if (!row.text.empty())
        properties[row.className == "TEdit" ? "Text" : "Caption"] = "'" + row.text + "'";
    if (row.fontHeight != 0) {
        properties["Font.Name"] = std::string("'") + FormFace + "'";
        properties["Font.Height"] = std::to_string(row.fontHeight);
        properties["Font.Style"] = row.boldUnderlined ? "[fsBold, fsUnderline]" : "[]";
    }
    if (row.tabOrder >= 0)
        properties["TabOrder"] = std::to_string(row.tabOrder);
    if (!row.onClick.empty())
        properties["OnClick"] = row.onClick;
    return properties;
}

FormDescription::Object StoredForm()
{
    return storedform::Read(RS232BOARD_FORM_DESCRIPTION);
}

TEST(Description, HoldsTheDesign)
{
    const auto form = StoredForm();
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    EXPECT_EQ(Stored(form), (Properties{{"Left", "466"},
                                        {"Top", "390"},
                                        {"Width", "444"},
                                        {"Height", "505"},
                                        {"Caption", "'RS232 Kommunikation - Mikrocontrollerboard'"},
                                        {"Color", "clBtnFace"},
                                        {"Font.Name", "'MS Sans Serif'"},
                                        {"Font.Height", "-11"},
                                        {"Font.Color", "clWindowText"},
                                        {"Font.Style", "[]"},
                                        {"PixelsPerInch", "96"}}));

    std::vector<storedform::Control> controls;
    storedform::Collect(form, controls);
    const auto rows = DesignedControls();
    EXPECT_EQ(controls.size(), rows.size());
    for (const Designed& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stored = std::find_if(controls.begin(), controls.end(),
                                         [&](const auto& c) { return c.object->name == row.name; });
        ASSERT_NE(stored, controls.end());
        EXPECT_EQ(stored->object->className, row.className);
        EXPECT_EQ(stored->parent, row.parent);
        EXPECT_EQ(Stored(*stored->object), Expected(row));
    }
}

// What the toolkit shows, read from the widget itself.
QString ShownText(QWidget* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    return {};
}

TEST_F(Window, FormAsStored)
{
    const auto stored = StoredForm();
    using storedform::Integer;
    EXPECT_EQ(form->Name, stored.name);
    EXPECT_EQ(FormWidget()->windowTitle(),
              QString::fromStdString(storedform::Property(stored, "Caption")->text));
    const TBounds bounds{*Integer(stored, "Left"), *Integer(stored, "Top"),
                         *Integer(stored, "Width"), *Integer(stored, "Height")};
    EXPECT_EQ(form->Bounds(), bounds);
    // The offscreen screen is 800 x 800: the frame moved the least that makes it fit.
    ASSERT_EQ(FormWidget()->screen()->availableGeometry(), QRect(0, 0, 800, 800));
    EXPECT_EQ(FormWidget()->pos(), QPoint(std::min(bounds.Left, 800 - bounds.Width),
                                          std::min(bounds.Top, 800 - bounds.Height)));
    // The outer size less a usual frame (4 pixels each side, a 19-pixel title bar).
    EXPECT_EQ(FormWidget()->size(), QSize(bounds.Width - 8, bounds.Height - 27));
    EXPECT_EQ(FormWidget()->font().family(),
              QString::fromStdString(storedform::Property(stored, "Font.Name")->text));
    EXPECT_EQ(FormWidget()->font().pixelSize(), -*Integer(stored, "Font.Height"));
    EXPECT_EQ(form->Controls().size(), stored.children.size());
    EXPECT_EQ(FormWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
              qsizetype(stored.children.size()));
}

TEST_F(Window, EveryControlAsStored)
{
    const auto stored = StoredForm();
    const std::string formFace = storedform::Property(stored, "Font.Name")->text;
    const int formPixels = -*storedform::Integer(stored, "Font.Height");
    std::vector<storedform::Control> controls;
    storedform::Collect(stored, controls);
    const QRect client = FormWidget()->rect();
    for (const auto& [object, parent] : controls) {
        SCOPED_TRACE(object->name);
        using storedform::Integer;
        using storedform::Property;
        TWinControl* control = Control(object->name.c_str());
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(ClassName(control), object->className);
        EXPECT_EQ(control->Parent()->Name, parent);
        QWidget* widget = Widget(control);
        EXPECT_EQ(widget->parentWidget(), Widget(control->Parent()));
        const QRect rect(*Integer(*object, "Left"), *Integer(*object, "Top"),
                         *Integer(*object, "Width"), *Integer(*object, "Height"));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels keep their place and grow to show all of their text.
            EXPECT_EQ(label->pos(), rect.topLeft());
            EXPECT_EQ(label->height(), rect.height());
            EXPECT_GE(label->width(), rect.width());
            EXPECT_GE(label->width(), label->sizeHint().width());
        } else {
            EXPECT_EQ(widget->geometry(), rect);
        }
        // B_open stores no caption: the constructor sets it.
        const auto* text = Property(*object, object->className == "TEdit" ? "Text" : "Caption");
        const std::string expected =
            object->name == "B_open" ? says::Closed : (text ? text->text : "");
        EXPECT_EQ(control->Text(), expected);
        EXPECT_EQ(ShownText(widget).toStdString(), expected);
        const auto* face = Property(*object, "Font.Name");
        EXPECT_EQ(widget->font().family().toStdString(), face ? face->text : formFace);
        const auto height = Integer(*object, "Font.Height");
        EXPECT_EQ(widget->font().pixelSize(), height ? -*height : formPixels);
        EXPECT_EQ(widget->font().bold(), storedform::HasStyle(*object, "fsBold"));
        EXPECT_EQ(widget->font().underline(), storedform::HasStyle(*object, "fsUnderline"));
        const auto* onClick = Property(*object, "OnClick");
        const auto* source = dynamic_cast<const TClickSource*>(control);
        EXPECT_EQ(source != nullptr ? source->OnClickName : "", onClick ? onClick->text : "");
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(client.contains(widget->mapTo(FormWidget(), widget->rect().bottomRight())));
    }
}

TEST_F(Window, StartsClosedWithEverythingClear)
{
    EXPECT_EQ(form->B_open->Caption(), says::Closed);
    EXPECT_EQ(form->E_port0->Text(), "0");
    for (QCheckBox* box : FormWidget()->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked()) << NameOf(*form, box);
    EXPECT_EQ(FormWidget()->findChildren<QCheckBox*>().size(), 16);
}

TEST_F(Window, TabOrderAsStored)
{
    const auto stored = StoredForm();
    std::vector<storedform::Control> controls;
    storedform::Collect(stored, controls);
    std::map<int, std::string> byTabOrder;
    for (const auto& control : controls)
        if (const auto order = storedform::Integer(*control.object, "TabOrder"))
            byTabOrder[*order] = control.object->name;
    std::vector<std::string> expected;
    for (const auto& [order, name] : byTabOrder)
        expected.push_back(name);
    const std::set<std::string> named(expected.begin(), expected.end());
    std::vector<std::string> chain;
    QWidget* widget = Widget(form->B_open);
    do {
        if (const std::string name = NameOf(*form, widget); named.count(name))
            chain.push_back(name);
        widget = widget->nextInFocusChain();
    } while (widget != Widget(form->B_open));
    EXPECT_EQ(chain, expected);

    // The first focus is the first in the chain, and the keyboard follows it: from E_port0
    // the Tab key reaches the first port-0 box.
    EXPECT_EQ(QApplication::focusWidget(), Widget(form->B_open));
    Widget(form->E_port0)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Widget(form->CB_Port0_0));
}

// Each click reaches its handler; with no port library each open attempt says so and the
// connection stays closed.
TEST_F(Window, ClicksReachTheirHandlers)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto shown = ClickOpen();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, says::NoLibrary);
        EXPECT_EQ(shown[0].caption, "window_test"); // the application's title
        EXPECT_EQ(shown[0].buttons.size(), 1);
        EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(shown[0].owner, nullptr); // centred on the screen, not on the window
        EXPECT_EQ(form->B_open->Caption(), says::Closed);
        EXPECT_EQ(PortLibrary.OPENCOM, nullptr);
    }

    QTest::mouseClick(Widget(form->CB_Port0_3), Qt::LeftButton);
    EXPECT_EQ(form->E_port0->Text(), "8");
    Widget(form->CB_Port0_0)->setFocus();
    QTest::keyClick(Widget(form->CB_Port0_0), Qt::Key_Space);
    EXPECT_EQ(form->E_port0->Text(), "9");

    const auto boxesWithoutHandler = ClickAnswering(form->CB_Port2_5);
    EXPECT_TRUE(boxesWithoutHandler.empty());
    EXPECT_TRUE(form->CB_Port2_5->Checked());
    EXPECT_EQ(form->E_port0->Text(), "9");

    const auto query = Query();
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0].text, says::NotOpen);
}

struct Key
{
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key PressKeys[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier},
};

// The window active again, as after the user closed a message, with the control focused.
void Focus(TForm1& form, const TWinControl* focused)
{
    Widget(&form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(&form)));
    QWidget* control = Widget(focused);
    control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control);
}

// One press or release of the key at the control, or of a held key's repeat.
void SendKey(const TWinControl* focused, const Key& key, bool press, bool repeat = false)
{
    QWidget* control = Widget(focused);
    const QString text = key.key == Qt::Key_Space ? " " : "\r";
    QTest::simulateEvent(control, press, key.key, key.modifiers, text, repeat);
}

// Enter and Space press the focused button as a click does: its handler runs once a key.
TEST_F(Window, KeysPressTheFocusedButton)
{
    const std::pair<TButton*, const char*> buttons[] = {
        {form->B_open, says::NoLibrary},
        {form->B_ChkTaster, says::NotOpen},
    };
    for (const Key& key : PressKeys)
        for (const auto& [button, message] : buttons) {
            SCOPED_TRACE(key.name + (" on " + button->Name));
            ASSERT_NO_FATAL_FAILURE(Focus(*form, button));
            const auto shown = AnswerDialogs(
                [&] { QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers); });
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, message);
            EXPECT_EQ(form->B_open->Caption(), says::Closed);
        }
}

// Held down, the keys act as on Windows: Space clicks once, when let go; Enter at each press,
// the key's repeats included. (A held key's repeats reach the button even after the message
// its first press brought up has gone.)
TEST_F(Window, HeldKeysPressTheButtonAsOnWindows)
{
    const Key& enter = PressKeys[0];
    const Key& space = PressKeys[2];
    TButton* button = form->B_ChkTaster;
    ASSERT_NO_FATAL_FAILURE(Focus(*form, button));
    const auto spaceHeld = AnswerDialogs([&] {
        SendKey(button, space, true);
        for (int repeat = 0; repeat < 3; ++repeat) {
            SendKey(button, space, false, true);
            SendKey(button, space, true, true);
        }
    });
    EXPECT_TRUE(spaceHeld.empty());
    auto* pushButton = qobject_cast<QPushButton*>(Widget(button));
    EXPECT_TRUE(pushButton->isDown());
    EXPECT_EQ(AnswerDialogs([&] { SendKey(button, space, false); }).size(), 1u);
    EXPECT_FALSE(pushButton->isDown());

    ASSERT_NO_FATAL_FAILURE(Focus(*form, button));
    EXPECT_EQ(AnswerDialogs([&] { SendKey(button, enter, true); }).size(), 1u);
    EXPECT_EQ(AnswerDialogs([&] {
                  SendKey(button, enter, true, true);
                  SendKey(button, enter, true, true);
              }).size(),
              2u);
    EXPECT_TRUE(AnswerDialogs([&] { SendKey(button, enter, false); }).empty());
}

// A check box keeps its own keys: Space ticks it (ClicksReachTheirHandlers), Enter does nothing.
TEST_F(Window, EnterLeavesACheckBoxAlone)
{
    for (const Key& key : {PressKeys[0], PressKeys[1]}) {
        SCOPED_TRACE(key.name);
        ASSERT_NO_FATAL_FAILURE(Focus(*form, form->CB_Port0_2));
        const auto shown = AnswerDialogs(
            [&] { QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers); });
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(form->CB_Port0_2->Checked());
        EXPECT_EQ(form->E_port0->Text(), "0");
        EXPECT_EQ(QApplication::focusWidget(), Widget(form->CB_Port0_2));
    }
}

TEST(ApplicationTitle, IsTheExecutableNameCutAtItsFirstDot)
{
    const std::pair<String, String> cases[] = {
        {"/usr/bin/rs232board", "rs232board"}, {"/opt/lab/RS232Board.exe", "Rs232board"},
        {"/opt/lab/My.Tool.v2", "My"},         {"relative/x", "x"},
        {"C:\\Labor\\ÖFFNER.EXE", "Öffner"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(TitleFromExecutable(path), title) << path;
    EXPECT_EQ(Application->Title(), "window_test");
}

// The icon the running window carries, and the application with it: taskbars and window
// switchers take either.
using MainIcon = Window;

TEST_F(MainIcon, Is32By32In16Colours)
{
    const std::pair<const char*, QIcon> carried[] = {
        {"window", FormWidget()->windowIcon()},
        {"application", QApplication::windowIcon()},
    };
    for (const auto& [whose, icon] : carried) {
        SCOPED_TRACE(whose);
        ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32));
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_LE(colours.size(), 16u);
        EXPECT_GT(colours.size(), 1u); // a picture, not a blank square
    }
}

} // namespace
