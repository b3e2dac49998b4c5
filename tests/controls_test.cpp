// The controls a board's window is made of, on the offscreen platform: an LED (a shape) in the
// colour it is given, a push button held down with the mouse or latched, a bounded log, and
// work handed to the window's thread from other threads.
#include "BoardForm.h"
#include "GuiTest.h"

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using boardform::BoardForm;
using boardform::LogBound;

constexpr int WaitMs = 5000;

class Board : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.Show();
        Widget(&form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(&form)));
    }

    BoardForm form;
};

QRgb Rgb(TColor color)
{
    return qRgb(RedOf(color), GreenOf(color), BlueOf(color));
}

QImage Shown(const TWinControl* control)
{
    return Widget(control)->grab().toImage();
}

TEST_F(Board, LedShowsTheColourItIsGiven)
{
    EXPECT_EQ(form.LED0->Shape(), stCircle);
    EXPECT_EQ(form.LED0->Brush().Color, clMaroon);
    EXPECT_EQ(form.LED0->Hint(), "P0.0");
    EXPECT_EQ(Widget(form.LED0)->toolTip(), "P0.0");
    EXPECT_EQ(Widget(form.LED0)->accessibleName(), "P0.0");
    EXPECT_EQ(Widget(form.LED0)->size(), QSize(25, 25));

    // The centre in the colour, a corner outside the circle in the form's background; as a
    // rectangle, the corner inside the outline in the colour as well.
    const struct
    {
        TColor color;
        TShapeType shape;
    } rows[] = {
        {clMaroon, stCircle}, {clRed, stCircle},       {clLime, stCircle},
        {clBlack, stCircle},  {clYellow, stRectangle}, {clNavy, stRectangle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.color);
        form.LED0->SetShape(row.shape);
        form.LED0->SetBrush({row.color});
        const QImage image = Shown(form.LED0);
        EXPECT_EQ(image.pixel(12, 12), Rgb(row.color));
        EXPECT_EQ(image.pixel(3, 3) == Rgb(row.color), row.shape == stRectangle);
    }
    form.LED0->SetHint("P0.0 an");
    EXPECT_EQ(Widget(form.LED0)->accessibleName(), "P0.0 an");
}

TEST_F(Board, ButtonTellsItsPressAndRelease)
{
    QWidget* button = Widget(form.B_P2_0);
    const QPoint inside = button->rect().center();
    const QPoint outside(-10, -10);

    // Held: down, and nothing more until the release, which clicks.
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(form.events, (std::vector<std::string>{"down"}));
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "click", "up"}));

    // Released away from it: no click, but the press ends.
    form.events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QTest::mouseMove(button, outside);
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "up"}));

    // Another button of the mouse is no press.
    form.events.clear();
    QTest::mousePress(button, Qt::RightButton, {}, inside);
    QTest::mouseRelease(button, Qt::RightButton, {}, inside);
    EXPECT_EQ(form.events, std::vector<std::string>{});

    // The press lost to another control before the release: it ends there, once.
    form.events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    form.B_other->SetFocus();
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "up"}));
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(form.events.back(), "up");
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "up"), 1);
}

// Another window taken to the front while the mouse is still down (to press a key there, as
// with a key held on a board): the press lasts until the left button is let go.
TEST_F(Board, PressOutlastsTheWindowLosingTheFrontWhileTheMouseIsDown)
{
    QWidget* button = Widget(form.B_P2_0);
    const QPoint inside = button->rect().center();
    button->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(button->window()));
    ASSERT_TRUE(button->hasFocus() || (button->setFocus(), button->hasFocus()));

    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(form.events, (std::vector<std::string>{"down"}));
    EXPECT_TRUE(static_cast<QPushButton*>(button)->isDown());

    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(form.events.back(), "up");
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "down"), 1);
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "up"), 1);
}

TEST_F(Board, PressHandlerFailingIsShownAndThePressStillEnds)
{
    QWidget* button = Widget(form.B_P2_0);
    form.onDown = [] { throw Exception("Taster klemmt"); };
    const auto shown = AnswerDialogs(
        [&] { QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center()); });
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Taster klemmt");
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "down"), 1);
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "up"), 1);
}

TEST_F(Board, LatchedButtonStaysDownUntilSetUp)
{
    auto* button = qobject_cast<QPushButton*>(Widget(form.B_P2_0));
    const QImage up = Shown(form.B_P2_0);
    EXPECT_FALSE(form.B_P2_0->Down());
    EXPECT_FALSE(button->isCheckable()); // an ordinary button to a screen reader

    form.B_P2_0->SetDown(true);
    EXPECT_TRUE(form.B_P2_0->Down());
    EXPECT_NE(Shown(form.B_P2_0), up) << "looks the same down as up";
    // A click is reported and leaves it down: the handler decides.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(form.B_P2_0->Down());
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "click", "up"}));

    form.B_P2_0->SetDown(false);
    EXPECT_FALSE(form.B_P2_0->Down());
    EXPECT_FALSE(button->isCheckable());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(form.B_P2_0->Down());
    EXPECT_EQ(Shown(form.B_P2_0), up);
}

TEST_F(Board, LogKeepsTheNewestLinesInView)
{
    auto* list = qobject_cast<QListWidget*>(Widget(form.Log));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(form.Log->MaxItems(), LogBound);
    EXPECT_TRUE(QFontInfo(list->font()).fixedPitch())
        << QFontInfo(list->font()).family().toStdString();
    // Fixed pitch as well where the face named is missing here.
    TListBox missingFace(&form);
    missingFace.SetFont({.Name = "Keine solche Schrift", .Height = -12, .Pitch = fpFixed});
    EXPECT_TRUE(QFontInfo(Widget(&missingFace)->font()).fixedPitch());
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(form.TabChain().back(), form.Log);

    const int extra = 3;
    for (int line = 0; line < LogBound + extra; ++line)
        EXPECT_EQ(form.Log->Items.Add("Zeile " + std::to_string(line)),
                  std::min(line, LogBound - 1));
    ASSERT_EQ(form.Log->Items.Count(), LogBound);
    EXPECT_EQ(form.Log->Items[0], "Zeile " + std::to_string(extra));
    EXPECT_EQ(form.Log->Items[LogBound - 1], "Zeile " + std::to_string(LogBound + extra - 1));
    // The newest whole in view; the list holds more than it shows, so the oldest is not.
    QTest::qWait(0); // the view lays out the lines added
    const QRect view = list->viewport()->rect();
    EXPECT_TRUE(view.contains(list->visualItemRect(list->item(LogBound - 1))));
    EXPECT_FALSE(view.intersects(list->visualItemRect(list->item(0))));

    // A smaller bound drops the oldest at once.
    form.Log->SetMaxItems(2);
    ASSERT_EQ(form.Log->Items.Count(), 2);
    EXPECT_EQ(form.Log->Items[0], "Zeile " + std::to_string(LogBound + extra - 2));
    form.Log->Items.Clear();
    EXPECT_EQ(form.Log->Items.Count(), 0);
    EXPECT_EQ(form.Log->Items[0], "");
}

// What the description may and may not say of the new controls.
TEST(Description, RefusesWhatTheNewControlsDoNotTake)
{
    const auto with = [](const std::string& from, const std::string& to) {
        std::string text(BoardForm::Description);
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {with("Shape = stCircle", "Shape = stStar"), "Shape = stRectangle oder stCircle"},
        {with("Shape = stCircle", "Shape = 'stCircle'"), "Shape = Name erwartet"},
        {with("Brush.Color = clMaroon", "Brush.Color = clPink"), "Brush.Color = eine Farbe"},
        {with("Brush.Color = clMaroon", "Brush.Color = 128"), "Brush.Color = eine Farbe"},
        {with("Hint = 'P0.0'", "Caption = 'P0.0'"), "LED0 kennt keine Eigenschaft Caption"},
        {with("Hint = 'P0.0'", "TabOrder = 5"), "LED0 kennt keine Eigenschaft TabOrder"},
        {with("Hint = 'P0.0'", "OnMouseDown = P2Down"), "LED0 kennt keine Eigenschaft OnMouseDown"},
        {with("OnMouseUp = P2Up", "OnMouseUp = Gone"), "B_P2_0 kann nicht an Gone gebunden werden"},
        {with("MaxItems = 5", "MaxItems = -1"), "MaxItems = eine Zahl von 0 bis"},
        {with("Font.Pitch = fpFixed", "Font.Pitch = fpWide"), "fpDefault, fpVariable oder fpFixed"},
        {with("MaxItems = 5", "Caption = 'Log'"), "Log kennt keine Eigenschaft Caption"},
    };
    for (const auto& [description, says] : cases) {
        SCOPED_TRACE(says);
        try {
            BoardForm form(description);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& failure) {
            EXPECT_NE(failure.Message.find(says), std::string::npos) << failure.what();
        }
    }
}

// Work queued from several threads while the window's thread is busy runs after, on that
// thread, every piece once and in the order queued.
TEST(Queue, RunsOnTheWindowsThreadInTheOrderQueued)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 250;
    std::vector<int> ran;
    bool elsewhere = false;
    std::mutex order; // the order queued is the order the tickets are drawn
    int tickets = 0;
    std::vector<std::thread> queuers;
    for (int t = 0; t < Threads; ++t)
        queuers.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                const std::lock_guard lock(order);
                const int ticket = tickets++;
                TThread::Queue([&ran, &elsewhere, ticket] {
                    elsewhere = elsewhere || QThread::currentThread() != qApp->thread();
                    ran.push_back(ticket);
                });
            }
        });
    for (std::thread& queuer : queuers)
        queuer.join(); // busy: the event loop does not run meanwhile
    EXPECT_TRUE(ran.empty()) << "ran before the event loop took it";

    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() >= Threads * PerThread; }, WaitMs));
    std::vector<int> expected(Threads * PerThread);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(elsewhere);
}

TEST(Queue, FailureIsShownAndTheNextStillRuns)
{
    std::vector<int> ran;
    TThread::Queue([] { throw Exception("Ereignis verloren"); });
    TThread::Queue([&] { ran.push_back(1); });
    const auto shown =
        AnswerDialogs([&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, WaitMs)); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Ereignis verloren");
    EXPECT_EQ(ran, std::vector<int>{1});
}

} // namespace
