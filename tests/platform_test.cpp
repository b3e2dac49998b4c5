// The platform layer's own promises: a failure escaping a click handler is shown and the
// program runs on; a form is built from its description with fields and handlers bound by
// name, and a description that names what the form or the platform lacks is refused.
#include "GuiTest.h"

#include "Forms.h"
#include "StdCtrls.h"

#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

// Places read as places when a case fails.
void PrintTo(const TBounds& bounds, std::ostream* out)
{
    *out << "(" << bounds.Left << ", " << bounds.Top << "; " << bounds.Width << " x "
         << bounds.Height << ")";
}

namespace {

// Three kinds of failure leave a handler in turn, and after each the same button has to work
// again.
TEST(ClickHandler, FailureIsShownAndTheProgramRunsOn)
{
    TButton button(nullptr);
    Widget(&button)->show();
    int thrown = 0;
    // The platform's own Exception and a standard exception are shown with their message. An int
    // carries none, so it gets the general text in the last place of expected.
    const std::function<void()> failures[] = {
        [] { throw Exception("Ausnahme im Handler"); },
        [] { throw std::runtime_error("Ausnahme im Handler"); },
        [] { throw 42; },
    };
    const QString expected[] = {"Ausnahme im Handler", "Ausnahme im Handler", "Unbekannter Fehler"};
    for (int row = 0; row < 3; ++row) {
        // The handler is replaced in each round. It counts before it throws, so thrown shows that
        // the handler really ran and the message came from it.
        button.OnClick = [&, row](TObject* sender) {
            EXPECT_EQ(sender, &button);
            ++thrown;
            failures[row]();
        };
        const auto shown = ClickAnswering(&button);
        // Exactly one message per failure; the checks below index the first one, so the test must
        // stop if there is none.
        ASSERT_EQ(shown.size(), 1u) << row;
        EXPECT_EQ(shown[0].text, expected[row]);
        EXPECT_EQ(shown[0].caption, "platform_test");
        EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    }
    // One call per round: no click was lost and none was delivered twice.
    EXPECT_EQ(thrown, 3);

    int clicks = 0;
    button.OnClick = [&](TObject*) { ++clicks; };
    // A plain click, without the helper that answers messages, because this handler does not fail.
    QTest::mouseClick(Widget(&button), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A form that publishes one button field and one handler, Known.
class OneButtonForm : public TForm
{
public:
    // Loading happens in the constructor's body, after the member initializers have set B_test to
    // null, so the pointer bound here is not overwritten. If the description is refused, the
    // exception leaves the constructor and no form exists.
    explicit OneButtonForm(const std::string& description) : TForm(nullptr)
    {
        LoadDescription(this, description, Published);
    }
    void Known(TObject* Sender) { sender = Sender; }

    // Filled in by name while loading; a description without a control for it is refused.
    TButton* B_test = nullptr;
    // Records who was passed to Known, so a test can tell that the handler ran and for which
    // control.
    TObject* sender = nullptr;
    static const TPublished<OneButtonForm> Published;
};

// Ties the names used in a description to members of the class. A control or handler name that is
// not listed here is refused, even if the class has a member of that name.
const TPublished<OneButtonForm> OneButtonForm::Published = {
    .Fields = {{"B_test", &OneButtonForm::B_test}},
    .Handlers = {{"Known", &OneButtonForm::Known}},
};

// The form with one button whose object statement and properties are given.
std::string WithButton(const std::string& button, const std::string& properties = "")
{
    return "object Form: TOneButtonForm\n"
           "  Width = 200\n"
           "  Height = 100\n" +
           button + "\n" + properties + "  end\nend\n";
}

TEST(FormDescription, BindsFieldsAndHandlersByName)
{
    OneButtonForm form(WithButton("  object B_test: TButton", "    Caption = 'Test'\n"
                                                              "    OnClick = Known\n"));
    // The lines below dereference the field, so a failed binding must stop the test.
    ASSERT_NE(form.B_test, nullptr);
    // The field must hold the very control that a search by name finds, and that control must be
    // the form's child both in the platform's tree and in Qt's.
    EXPECT_EQ(form.B_test, FindControl(form, "B_test"));
    EXPECT_EQ(form.B_test->Parent(), &form);
    EXPECT_EQ(Widget(form.B_test)->parentWidget(), Widget(&form));
    EXPECT_EQ(form.B_test->Caption(), "Test");
    // 200 - 8 = 192 wide and 100 - 27 = 73 high.
    EXPECT_EQ(Widget(&form)->size(), QSize(192, 73)); // the outer size less the frame
    QTest::mouseClick(Widget(form.B_test), Qt::LeftButton);
    EXPECT_EQ(form.sender, form.B_test);
}

// Where the description and the code disagree, the form is refused, saying where and what.
TEST(FormDescription, RefusesWhatTheFormOrThePlatformLacks)
{
    const std::string button = "  object B_test: TButton";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {WithButton(button, "    OnClick = Unknown\n"), {"Zeile 5", "B_test", "Unknown"}},
        {WithButton(button, "    OnClick = 'Known'\n"), {"Zeile 5", "OnClick = Name erwartet"}},
        {WithButton("  object B_other: TButton"), {"Zeile 4", "kein Feld B_other"}},
        {WithButton("  object B_test: TLabel"), {"Zeile 4", "das Feld B_test ist kein TLabel"}},
        {WithButton("  object B_test: TMemo"), {"Zeile 4", "unbekannte Klasse TMemo"}},
        {"object Form: TOneButtonForm\nend\n",
         {"Zeile 1", "kein Steuerelement für das Feld B_test"}},
        {WithButton(button, "    Flat = true\n"),
         {"Zeile 5", "B_test kennt keine Eigenschaft Flat"}},
        {WithButton(button, "    Text = 'x'\n"),
         {"Zeile 5", "B_test kennt keine Eigenschaft Text"}},
        {WithButton(button, "    Width = -1\n"), {"Zeile 5", "Width = eine Zahl von 0 bis 32767"}},
        {WithButton(button, "    Font.Height = 11\n"), {"Zeile 5", "Font.Height = eine Zahl"}},
        {WithButton(button, "    Font.Style = [fsBlink]\n"), {"Zeile 5", "Schriftstil fsBlink"}},
        {WithButton(button, "    Font.Color = clRed\n"), {"Zeile 5", "Font.Color = clWindowText"}},
        {WithButton(button, "    TabOrder = 0\n    object L: TLabel\n    end\n"),
         {"Zeile 6", "B_test kann keine Steuerelemente enthalten"}},
        {"object Form: TOneButtonForm\n  PixelsPerInch = 144\nend\n",
         {"Zeile 2", "PixelsPerInch = eine Zahl von 96 bis 96"}},
        {"object Form: TOneButtonForm\n  Height = 20\nend\n",
         {"Zeile 2", "Height = eine Zahl von 27 bis"}},
        {"object Form: TOneButtonForm\n  Left = 'x'\n", {"Zeile 3", "'end' fehlt für Form"}},
    };
    for (const auto& [description, says] : cases) {
        SCOPED_TRACE(description);
        try {
            OneButtonForm form(description);
            // Reached when the constructor did not throw, that is, when a faulty description was
            // taken.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& failure) {
            // Faults in the text and faults against the form's fields share this one prefix, so
            // the reader's messages have to be passed on under it too.
            EXPECT_TRUE(failure.Message.starts_with("Formularbeschreibung, Zeile"))
                << failure.what();
            for (const std::string& part : says)
                EXPECT_NE(failure.Message.find(part), std::string::npos)
                    << failure.what() << " lacks " << part;
        }
    }
}

TEST(FormDescription, TabFollowsTabOrderAndRefusesTwoControlsInOnePlace)
{
    class ThreeBoxForm : public TForm
    {
    public:
        explicit ThreeBoxForm(const std::string& description) : TForm(nullptr)
        {
            // A local class cannot have a static data member, so the table is a temporary made for
            // this call instead of the Published member used above.
            LoadDescription(this, description,
                            TPublished<ThreeBoxForm>{.Fields = {{"A", &ThreeBoxForm::A},
                                                                {"B", &ThreeBoxForm::B},
                                                                {"C", &ThreeBoxForm::C}},
                                                     .Handlers = {}});
        }
        TCheckBox* A = nullptr;
        TCheckBox* B = nullptr;
        TCheckBox* C = nullptr;
    };
    const std::string text = "object F: ThreeBoxForm\n"
                             "  object A: TCheckBox\n    TabOrder = 0\n  end\n"
                             "  object B: TCheckBox\n    TabOrder = 2\n  end\n"
                             "  object C: TCheckBox\n    TabOrder = ORDER\n  end\n"
                             "end\n";

    // The order written is A, B, C; Tab goes A, C, B.
    std::string ordered = text;
    ordered.replace(ordered.find("ORDER"), 5, "1");
    ThreeBoxForm form(ordered);
    EXPECT_EQ(form.TabChain(), (std::vector<TWinControl*>{form.A, form.C, form.B}));
    // Qt's own focus chain is checked as well as the platform's list, because it is the one the
    // Tab key follows.
    EXPECT_EQ(Widget(form.A)->nextInFocusChain(), Widget(form.C));
    EXPECT_EQ(Widget(form.C)->nextInFocusChain(), Widget(form.B));

    // Place 2 already belongs to B, so C is the second to claim it and the refusal names C's line,
    // 9, not B's.
    std::string twice = text;
    twice.replace(twice.find("ORDER"), 5, "2");
    try {
        ThreeBoxForm refused(twice);
        ADD_FAILURE() << "two controls in one tab place were accepted";
    } catch (const Exception& failure) {
        EXPECT_NE(failure.Message.find("Zeile 9: TabOrder 2 doppelt"), std::string::npos)
            << failure.what();
    }
}

} // namespace

TEST(Screen, WindowIsMovedTheLeastThatMakesItFitTheWorkArea)
{
    // The main window as stored (466, 390; 444 × 505) on the screens of school laptops and lab
    // PCs, a panel of 40 pixels at the bottom; and at 144 dpi (666 × 757).
    const struct
    {
        // Each box is left, top, width, height. Where the frame sticks out at the bottom or right
        // it is moved so that its edge meets the work area's: 728 - 505 = 223, 1024 - 666 = 358,
        // and with the panel at the top 30 + 738 - 505 = 263. Where it is larger than the work
        // area, its left or top edge goes to the area's, so the title and the upper left corner
        // stay in view. The size is not changed in any row.
        TBounds frame, workArea, expected;
    } rows[] = {
        {{466, 390, 444, 505}, {0, 0, 1920, 1040}, {466, 390, 444, 505}},    // fits: kept
        {{466, 390, 444, 505}, {0, 0, 1366, 728}, {466, 223, 444, 505}},     // up only
        {{466, 390, 444, 505}, {0, 0, 1024, 728}, {466, 223, 444, 505}},     // up only
        {{466, 390, 666, 757}, {0, 0, 1920, 1040}, {466, 283, 666, 757}},    // 144 dpi, 1080p
        {{466, 390, 666, 757}, {0, 0, 1024, 728}, {358, 0, 666, 757}},       // taller than it
        {{466, 390, 444, 505}, {0, 30, 1366, 738}, {466, 263, 444, 505}},    // panel at the top
        {{-50, 10, 444, 505}, {0, 30, 1366, 738}, {0, 30, 444, 505}},        // left and above
        {{466, 390, 444, 505}, {1920, 0, 1280, 984}, {1920, 390, 444, 505}}, // second screen
        {{466, 390, 1500, 900}, {0, 0, 1366, 728}, {0, 0, 1500, 900}},       // larger both ways
        {{466, 390, 1366, 728}, {0, 0, 1366, 728}, {0, 0, 1366, 728}},       // exactly as large
    };
    // The frame's position and the area's size go into the message because the rows have no names.
    for (const auto& row : rows)
        EXPECT_EQ(FittedInWorkArea(row.frame, row.workArea), row.expected)
            << row.frame.Left << "," << row.frame.Top << " in " << row.workArea.Width << "x"
            << row.workArea.Height;
}
