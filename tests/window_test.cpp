// The main window as stored, and its wiring. Runs with no port library on the library
// path, so every open attempt fails the way it does on a machine without one.
#include "GuiTest.h"
#include "PortLibrary.h"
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

#include <set>

namespace {

class Window : public WindowTest
{
protected:
    TWinControl* Control(const char* name) const { return FindControl(*form, name); }
    QWidget* FormWidget() const { return Widget(form.get()); }
};

struct StoredControl
{
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    const char* text;
    int fontPixels; // the form's font is 11 pixels high
    bool bold;
    const char* onClick;
};

const StoredControl StoredControls[] = {
    {"B_open", "TButton", "Form1", {40, 24, 153, 57}, "COM öffnen", 19, false, "B_openClick"},
    {"B_ChkTaster",
     "TButton",
     "Form1",
     {248, 24, 153, 57},
     "Tasterzustand abfragen",
     13,
     false,
     "B_ChkTasterClick"},
    {"Label7", "TLabel", "Form1", {48, 112, 98, 13}, "Wert an Port 0 (dez):", 11, false, nullptr},
    {"E_port0", "TEdit", "Form1", {160, 112, 121, 21}, "0", 11, false, nullptr},
    {"Label1", "TLabel", "Form1", {16, 160, 123, 20}, "LEDs an Port 0", 16, true, nullptr},
    {"Label2", "TLabel", "Form1", {296, 160, 130, 20}, "Taster an Port 2", 16, true, nullptr},
    {"GroupBox1", "TGroupBox", "Form1", {160, 200, 113, 97}, "Einstellungen", 11, false, nullptr},
    {"Label3", "TLabel", "GroupBox1", {16, 24, 52, 13}, "9600 Baud", 11, false, nullptr},
    {"Label4", "TLabel", "GroupBox1", {16, 40, 59, 13}, "keine Parität", 11, false, nullptr},
    {"Label5", "TLabel", "GroupBox1", {16, 56, 54, 13}, "8 Datenbits", 11, false, nullptr},
    {"Label6", "TLabel", "GroupBox1", {16, 72, 42, 13}, "1 Stopbit", 11, false, nullptr},
    {"CB_Port0_0", "TCheckBox", "Form1", {24, 200, 97, 17}, "P 0.0", 11, false, "CB_clicked"},
    {"CB_Port0_1", "TCheckBox", "Form1", {24, 232, 97, 17}, "P 0.1", 11, false, "CB_clicked"},
    {"CB_Port0_2", "TCheckBox", "Form1", {24, 264, 97, 17}, "P 0.2", 11, false, "CB_clicked"},
    {"CB_Port0_3", "TCheckBox", "Form1", {24, 296, 97, 17}, "P 0.3", 11, false, "CB_clicked"},
    {"CB_Port0_4", "TCheckBox", "Form1", {24, 328, 97, 17}, "P 0.4", 11, false, "CB_clicked"},
    {"CB_Port0_5", "TCheckBox", "Form1", {24, 360, 97, 17}, "P 0.5", 11, false, "CB_clicked"},
    {"CB_Port0_6", "TCheckBox", "Form1", {24, 392, 97, 17}, "P 0.6", 11, false, "CB_clicked"},
    {"CB_Port0_7", "TCheckBox", "Form1", {24, 424, 97, 17}, "P 0.7", 11, false, "CB_clicked"},
    {"CB_Port2_0", "TCheckBox", "Form1", {304, 200, 97, 17}, "P 2.0", 11, false, nullptr},
    {"CB_Port2_1", "TCheckBox", "Form1", {304, 232, 97, 17}, "P 2.1", 11, false, nullptr},
    {"CB_Port2_2", "TCheckBox", "Form1", {304, 264, 97, 17}, "P 2.2", 11, false, nullptr},
    {"CB_Port2_3", "TCheckBox", "Form1", {304, 296, 97, 17}, "P 2.3", 11, false, nullptr},
    {"CB_Port2_4", "TCheckBox", "Form1", {304, 328, 97, 17}, "P 2.4", 11, false, nullptr},
    {"CB_Port2_5", "TCheckBox", "Form1", {304, 360, 97, 17}, "P 2.5", 11, false, nullptr},
    {"CB_Port2_6", "TCheckBox", "Form1", {304, 392, 97, 17}, "P 2.6", 11, false, nullptr},
    {"CB_Port2_7", "TCheckBox", "Form1", {304, 424, 97, 17}, "P 2.7", 11, false, nullptr},
};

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
    EXPECT_EQ(form->Name, "Form1");
    EXPECT_EQ(FormWidget()->windowTitle(), "RS232 Kommunikation - Mikrocontrollerboard");
    EXPECT_EQ(form->Bounds(), (TBounds{466, 390, 444, 505}));
    // The offscreen screen is 800 x 800: the frame moved the least that makes it fit.
    ASSERT_EQ(FormWidget()->screen()->availableGeometry(), QRect(0, 0, 800, 800));
    EXPECT_EQ(FormWidget()->pos(), QPoint(800 - 444, 800 - 505));
    // The outer 444 x 505 less a usual frame (4 pixels each side, a 19-pixel title bar).
    EXPECT_EQ(FormWidget()->size(), QSize(436, 478));
    EXPECT_EQ(FormWidget()->font().family(), "MS Sans Serif");
    EXPECT_EQ(FormWidget()->font().pixelSize(), 11);
    EXPECT_EQ(form->Controls().size(), 23u);
    EXPECT_EQ(FormWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 23);
}

TEST_F(Window, EveryControlAsStored)
{
    const QRect client = FormWidget()->rect();
    for (const StoredControl& row : StoredControls) {
        SCOPED_TRACE(row.name);
        TWinControl* stored = Control(row.name);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(ClassName(stored), row.className);
        EXPECT_EQ(stored->Parent()->Name, row.parent);
        QWidget* control = Widget(stored);
        EXPECT_EQ(control->parentWidget(), Widget(stored->Parent()));
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // Labels keep their place and grow to show all of their text.
            EXPECT_EQ(label->pos(), row.geometry.topLeft());
            EXPECT_EQ(label->height(), row.geometry.height());
            EXPECT_GE(label->width(), row.geometry.width());
            EXPECT_GE(label->width(), label->sizeHint().width());
        } else {
            EXPECT_EQ(control->geometry(), row.geometry);
        }
        EXPECT_EQ(stored->Text(), row.text);
        EXPECT_EQ(ShownText(control), row.text);
        EXPECT_EQ(control->font().family(), "MS Sans Serif");
        EXPECT_EQ(control->font().pixelSize(), row.fontPixels);
        EXPECT_EQ(control->font().bold(), row.bold);
        EXPECT_EQ(control->font().underline(), row.bold);
        const auto* source = dynamic_cast<const TClickSource*>(stored);
        EXPECT_EQ(source != nullptr ? source->OnClickName : "", row.onClick ? row.onClick : "");
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(client.contains(control->mapTo(FormWidget(), control->rect().bottomRight())));
    }
}

TEST_F(Window, StartsClosedWithEverythingClear)
{
    EXPECT_EQ(form->B_open->Caption(), "COM öffnen");
    EXPECT_EQ(form->E_port0->Text(), "0");
    for (QCheckBox* box : FormWidget()->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked()) << NameOf(*form, box);
    EXPECT_EQ(FormWidget()->findChildren<QCheckBox*>().size(), 16);
}

TEST_F(Window, TabOrderAsStored)
{
    const std::vector<std::string> expected = {
        "B_open",     "GroupBox1",  "E_port0",    "CB_Port0_0", "CB_Port0_1",
        "CB_Port0_2", "CB_Port0_3", "CB_Port0_4", "CB_Port0_5", "CB_Port0_6",
        "CB_Port0_7", "CB_Port2_0", "CB_Port2_1", "CB_Port2_2", "CB_Port2_3",
        "CB_Port2_4", "CB_Port2_5", "CB_Port2_6", "CB_Port2_7", "B_ChkTaster"};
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
        EXPECT_EQ(form->B_open->Caption(), "COM öffnen");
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
    EXPECT_EQ(query[0].text, "COM-Schnittstelle noch nicht geöffnet");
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
        {form->B_ChkTaster, "COM-Schnittstelle noch nicht geöffnet"},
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
