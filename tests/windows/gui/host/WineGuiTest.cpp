// The window under Wine, clicked through from outside: the shared table of behaviours, and what
// only the native window has (its outer size and place as stored, Wine's frame drawn round it).
#include "WineDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using behaviours::Behaviour;
using winegui::WineDriver;

class WineWindow : public testing::TestWithParam<Behaviour>
{};

TEST_P(WineWindow, Behaves)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start(GetParam().setup)) << driver.Error();
    GetParam().run(driver);
    EXPECT_EQ(driver.Error(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, WineWindow, testing::ValuesIn(behaviours::Table()),
                         behaviours::CaseName<testing::TestParamInfo<Behaviour>>);

// The stored Left/Top/Width/Height are the outer rectangle, frame and title bar included: at
// 96 dpi the window stands exactly there.
TEST(NativeWindow, OuterRectangleAsStored)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start({})) << driver.Error();
    const auto outer = driver.FormOnScreen();
    ASSERT_TRUE(outer) << driver.Error();
    EXPECT_EQ(*outer, winegui::StoredFormRect());
}

// Where the window opens on the screen of this run (the screens' table is in CMakeLists.txt):
// inside the screen's work area, at EXPECTED_PLACE ("LEFT TOP") when the run names one and at
// its stored place otherwise; and the lowest of the boxes answers a click.
TEST(NativeWindow, InsideTheScreensWorkArea)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start({})) << driver.Error();
    const auto outer = driver.FormOnScreen();
    const auto work = driver.WorkArea();
    ASSERT_TRUE(outer && work) << driver.Error();
    EXPECT_GE(outer->left, work->left);
    EXPECT_GE(outer->top, work->top);
    EXPECT_LE(outer->left + outer->width, work->left + work->width);
    EXPECT_LE(outer->top + outer->height, work->top + work->height);
    behaviours::Rect expected = winegui::StoredFormRect();
    if (const char* place = std::getenv("EXPECTED_PLACE"))
        std::istringstream(place) >> expected.left >> expected.top;
    EXPECT_EQ(outer->left, expected.left);
    EXPECT_EQ(outer->top, expected.top);

    driver.Click("CB_Port0_7");
    EXPECT_TRUE(driver.Until([&] { return driver.Checked("CB_Port0_7"); }))
        << "P 0.7 did not take the click " << driver.Error();
    EXPECT_EQ(driver.Error(), "");
}

// The ways the operator dismisses a message box: a key (by its xdotool name), or a click on OK.
struct Dismissal
{
    const char* name;
    const char* key; // nullptr: the click
};
constexpr Dismissal Dismissals[] = {
    {"Enter", "Return"}, {"Space", "space"}, {"Esc", "Escape"}, {"click on OK", nullptr}};

// The message `text` comes up when B_open is pressed in this copy. It is dismissed each way in
// turn; after each, the copy's window has the keyboard again, the focus on B_open, where the next
// Space brings the message up again.
void DismissedEachWay(WineDriver& d, const std::string& text)
{
    d.Click("B_open");
    for (const Dismissal& way : Dismissals) {
        SCOPED_TRACE(way.name);
        std::optional<WineDriver::ShownBox> box;
        ASSERT_TRUE(d.Until([&] {
            const auto shown = d.Dialogs();
            return shown.size() == 1 && shown[0].text == text && (box = d.Box()) &&
                   d.Foreground() == "box";
        })) << "no message \""
            << text << "\" with the keyboard; it goes to \"" << d.Foreground() << "\" "
            << d.Error();
        // Its form's, and centred on the screen.
        EXPECT_EQ(box->owner, "Form1");
        const auto work = d.WorkArea();
        ASSERT_TRUE(work) << d.Error();
        EXPECT_NEAR(box->rect.left + box->rect.width / 2, work->left + work->width / 2, 1);
        EXPECT_NEAR(box->rect.top + box->rect.height / 2, work->top + work->height / 2, 1);

        if (way.key != nullptr)
            d.Key(way.key);
        else
            d.ClickBoxButton();
        EXPECT_TRUE(d.Until([&] {
            return !d.Box() && d.Foreground() == "Form1" && d.Focused() == "B_open";
        })) << "after the message the keyboard goes to \""
            << d.Foreground() << "\", the focus is on \"" << d.Focused() << "\" " << d.Error();
        d.Key("space");
    }
    ASSERT_TRUE(d.Until([&] { return d.Box().has_value(); })) << "Space did not reach B_open";
    d.Answer();
    EXPECT_EQ(d.Error(), "");
}

TEST(MessageBox, GivesTheKeyboardBackToItsWindow)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start({behaviours::Library::Missing, ""})) << driver.Error();
    DismissedEachWay(driver, "DLL kann nicht geladen werden");
}

// The second copy cannot open the line the first holds; after its message the keys go to the
// second copy, never to the first, whose line stays open.
TEST(MessageBox, GivesTheKeyboardBackToItsWindowWithAnotherCopyRunning)
{
    WineDriver first;
    ASSERT_TRUE(first.Start({})) << first.Error();
    first.Click("B_open");
    ASSERT_TRUE(first.Until([&] { return first.Text("B_open") == "COM schliessen"; }))
        << first.Error();
    WineDriver second;
    ASSERT_TRUE(second.StartProgram({})) << second.Error();
    DismissedEachWay(second, "Fehler");
    EXPECT_EQ(first.Text("B_open"), "COM schliessen") << "the first copy's line was closed";
    EXPECT_EQ(first.Error(), "");
}

} // namespace

namespace behaviours {
// A case by its name in GoogleTest's messages.
void PrintTo(const Behaviour& behaviour, std::ostream* out)
{
    *out << behaviour.name;
}
} // namespace behaviours
