// The window under Wine, clicked through from outside: the shared table of behaviours, and what
// only the native window has (its outer size and place as stored, Wine's frame drawn round it).
#include "WindowTexts.h"
#include "WineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

// A PC whose ANSI code page is not the Western one: Wine takes it from the locale, made by the
// build into the folder GUI_LOCALES names so the system's own stay as they are.
struct CodePage
{
    const char* name;
    const char* locale;
    int number;
    // Whether Wine has "MS Sans Serif" in a cut with the German letters there, so that the window
    // looks as stored: in the Western cut on 1252 and 932, in its own on 1250. On 1251 it has
    // only the Cyrillic cut, as a Russian Windows may, and the stand-in shows the texts.
    bool storedLook;
};

const CodePage CodePages[] = {
    {"Western", "de_DE.UTF-8", 1252, true},
    {"CentralEuropean", "pl_PL.UTF-8", 1250, true},
    {"Cyrillic", "ru_RU.UTF-8", 1251, false},
    {"Japanese", "ja_JP.UTF-8", 932, true},
};

// A case by its locale in GoogleTest's messages.
void PrintTo(const CodePage& codePage, std::ostream* out)
{
    *out << codePage.locale;
}

class OnCodePage : public testing::TestWithParam<CodePage>
{
protected:
    void SetUp() override
    {
        const char* locales = std::getenv("GUI_LOCALES");
        ASSERT_NE(locales, nullptr) << "GUI_LOCALES names no folder of locales";
        // The probe, and the program it starts, inherit them.
        setenv("LOCPATH", locales, 1);
        setenv("LC_ALL", GetParam().locale, 1);
    }
    void TearDown() override
    {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
    }
};

// The probe's answer past its "ok", or nothing with the failure recorded.
std::optional<std::string> Asked(WineDriver& driver, const std::string& command)
{
    const auto answer = driver.Probe(command);
    if (!answer || answer->rfind("ok", 0) != 0) {
        ADD_FAILURE() << command << ": " << answer.value_or("no answer");
        return std::nullopt;
    }
    return answer->size() > 3 ? answer->substr(3) : "";
}

// Every window inside the main window, as the probe names them.
std::vector<std::string> FormWindows(WineDriver& driver)
{
    std::vector<std::string> handles;
    std::string form;
    if (const auto windows = Asked(driver, "windows"))
        for (const std::string& record : winegui::Split(*windows, '|')) {
            const auto fields = winegui::Split(record, '\t');
            if (fields.size() >= 4 && fields[1] == "TForm" && fields[3] == "1")
                form = fields[0];
        }
    if (form.empty())
        return handles;
    if (const auto controls = Asked(driver, "controls " + form))
        for (const std::string& record : winegui::Split(*controls, '|'))
            handles.push_back(winegui::Split(record, '\t').front());
    return handles;
}

// Each control's text has a glyph for every character in the font the control draws with, in
// the code page the program runs in.
void ExpectEveryCharacterShown(WineDriver& driver, int codePage)
{
    const auto handles = FormWindows(driver);
    ASSERT_EQ(handles.size(), 27u) << driver.Error();
    for (const std::string& handle : handles) {
        const auto font = Asked(driver, "font " + handle);
        ASSERT_TRUE(font);
        const auto fields = winegui::Split(*font, '\t');
        ASSERT_EQ(fields.size(), 6u) << *font;
        EXPECT_EQ(std::atoi(fields[4].c_str()), codePage) << "Wine took another code page";
        EXPECT_EQ(winegui::Unescaped(fields[5]), "")
            << "lacking in " << winegui::Unescaped(fields[0]) << ", the font of " << handle << " ("
            << Asked(driver, "state " + handle).value_or("") << ")";
    }
}

TEST_P(OnCodePage, EveryCharacterOfEveryControlHasAGlyph)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start({})) << driver.Error();
    ExpectEveryCharacterShown(driver, GetParam().number);
    // Also a text set later: the button's caption once the line is open.
    driver.Click("B_open");
    ASSERT_TRUE(driver.Until([&] { return driver.Text("B_open") == says::Open; }))
        << driver.Error();
    ExpectEveryCharacterShown(driver, GetParam().number);
    driver.Click("B_open");
    ASSERT_TRUE(driver.Until([&] { return driver.Text("B_open") == says::Closed; }))
        << driver.Error();
    ExpectEveryCharacterShown(driver, GetParam().number);
    if (!GetParam().storedLook)
        return;
    // And the look as stored: "MS Sans Serif" in its stored sizes.
    const auto& table = behaviours::Table();
    const auto layout = std::find_if(table.begin(), table.end(), [](const Behaviour& behaviour) {
        return behaviour.name == "EveryControlAsStored";
    });
    ASSERT_NE(layout, table.end());
    layout->run(driver);
    EXPECT_EQ(driver.Error(), "");
}

INSTANTIATE_TEST_SUITE_P(CodePages, OnCodePage, testing::ValuesIn(CodePages),
                         [](const testing::TestParamInfo<CodePage>& info) {
                             return std::string(info.param.name) +
                                    std::to_string(info.param.number);
                         });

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
    DismissedEachWay(driver, says::NoLibrary);
}

// The second copy cannot open the line the first holds; after its message the keys go to the
// second copy, never to the first, whose line stays open.
TEST(MessageBox, GivesTheKeyboardBackToItsWindowWithAnotherCopyRunning)
{
    WineDriver first;
    ASSERT_TRUE(first.Start({})) << first.Error();
    first.Click("B_open");
    ASSERT_TRUE(first.Until([&] { return first.Text("B_open") == says::Open; })) << first.Error();
    WineDriver second;
    ASSERT_TRUE(second.StartProgram({})) << second.Error();
    DismissedEachWay(second, says::OpenFailed);
    EXPECT_EQ(first.Text("B_open"), says::Open) << "the first copy's line was closed";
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
