// The platform layer's own promises: a failure escaping a click handler is shown and the
// program runs on; a form description that names a handler the form lacks is refused.
#include "GuiTest.h"

#include "Forms.h"
#include "StdCtrls.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ClickHandler, FailureIsShownAndTheProgramRunsOn)
{
    TButton button;
    button.show();
    int thrown = 0;
    const std::function<void()> failures[] = {
        [] { throw Exception("Ausnahme im Handler"); },
        [] { throw std::runtime_error("Ausnahme im Handler"); },
        [] { throw 42; },
    };
    const QString expected[] = {"Ausnahme im Handler", "Ausnahme im Handler", "Unbekannter Fehler"};
    for (int row = 0; row < 3; ++row) {
        button.OnClick = [&, row](TObject* sender) {
            EXPECT_EQ(sender, &button);
            ++thrown;
            failures[row]();
        };
        const auto shown = AnswerDialogs([&] { QTest::mouseClick(&button, Qt::LeftButton); });
        ASSERT_EQ(shown.size(), 1u) << row;
        EXPECT_EQ(shown[0].text, expected[row]);
        EXPECT_EQ(shown[0].caption, "platform_test");
        EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    }
    EXPECT_EQ(thrown, 3);

    int clicks = 0;
    button.OnClick = [&](TObject*) { ++clicks; };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A description whose button names the handler given; the form publishes only Known.
struct OneButtonDescription
{
    const char* handler;
    void setupUi(QWidget* form)
    {
        auto* button = new TButton(form);
        button->setObjectName("B_test");
        button->setProperty("OnClick", QString(handler));
    }
};

class OneButtonForm : public TForm
{
    Q_OBJECT
public:
    OneButtonForm(const char* handler) : TForm(nullptr)
    {
        OneButtonDescription description{handler};
        LoadDescription(&description);
    }
    Q_INVOKABLE void Known(TObject* Sender) { sender = Sender; }
    TObject* sender = nullptr;
};

TEST(FormDescription, BindsHandlersByNameAndRefusesUnknownOnes)
{
    OneButtonForm form("Known");
    auto* button = form.findChild<TButton*>("B_test");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form.sender, button);

    try {
        OneButtonForm broken("Unknown");
        FAIL() << "an unknown handler was accepted";
    } catch (const Exception& failure) {
        EXPECT_TRUE(failure.Message.contains("B_test")) << failure.what();
        EXPECT_TRUE(failure.Message.contains("Unknown")) << failure.what();
    }
}

} // namespace

#include "platform_test.moc"
