// A user's session with both programs as one command brings them up: rs232board-sim
// --start-tool on a private 1366 x 768 Xvfb under openbox, the board's window beside the tool's,
// driven with real clicks and keys. What the tool sends shows on the board's LEDs and in its log
// on standard output; what the board's buttons hold comes back in the tool's boxes; a board that
// does not answer brings up the tool's message; closing the tool ends the board with it.
#include "SimProcess.h"
#include "WindowTexts.h"
#include "XClient.h"
#include "XSession.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using xsession::WaitUntil;
using Rect = XClient::Rect;

const QString ToolTitle = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");
const QString BoardTitle = QStringLiteral("Virtuelle Platine");
const QString ToolForm = QStringLiteral(TOOL_FORM_DESCRIPTION);
const QString BoardForm = QStringLiteral(BOARD_FORM_DESCRIPTION);
const QString MessageBoxTitle = QString::fromUtf8(says::MessageCaption);

// The LEDs' brush colours, clRed and clMaroon.
constexpr unsigned long Lit = 0xFF0000;
constexpr unsigned long Dark = 0x800000;

constexpr int Lines = 8;

std::string Text(const Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height);
}

// What the user does on the board's window before a query, and after it.
struct BoardAction
{
    enum Kind
    {
        Click,
        Press,  // the left button down on the control, and held there
        Release // wherever the pointer is
    };
    Kind kind;
    const char* control;
};

struct QueryCase
{
    const char* what;
    std::vector<BoardAction> before;
    const char* logged; // by the board
    // The tool's P 2.x boxes ticked afterwards; nothing where it shows its message instead.
    std::optional<std::set<int>> ticked;
    std::vector<BoardAction> after;
};

class BoardAndTool : public ::testing::Test
{
protected:
    ::testing::AssertionResult Started()
    {
        if (const auto unusable = x.Unusable(); !unusable.empty())
            return ::testing::AssertionFailure() << unusable;
        screen = std::make_unique<XClient>(x.Display().toStdString());
        if (!screen->Connected())
            return ::testing::AssertionFailure()
                   << "no connection to " << x.Display().toStdString();
        auto environment = x.ProgramEnvironment();
        environment.remove("PORT_COM1");
        environment.remove("LD_LIBRARY_PATH"); // the port library is found beside the tool
        board = std::make_unique<SimProcess>(
            SimProcess::WithWindow{},
            QStringList{"--start-tool", "--link", folder.path() + "/COM1"}, environment);
        if (!board->WaitStarted())
            return ::testing::AssertionFailure() << "no start line: " << board->Errors();
        boardWindow = WindowOf(board->ProcessId(), BoardTitle);
        const auto tool = x.WaitForWindow(ToolTitle);
        if (boardWindow == 0 || !tool)
            return ::testing::AssertionFailure() << "not both windows: " << board->Errors();
        toolWindow = tool->toULong();
        const auto pid = x.Xdo({"getwindowpid", *tool});
        toolPid = pid ? pid->toLongLong() : 0;
        if (toolPid == 0 || toolPid == board->ProcessId())
            return ::testing::AssertionFailure() << "the tool's window is not the tool's own";
        return ::testing::AssertionSuccess();
    }

    // A visible window of the process with exactly that title, waited for; 0 when none showed.
    unsigned long WindowOf(qint64 pid, const QString& title) const
    {
        const auto found = x.Xdo({"search", "--all", "--sync", "--onlyvisible", "--pid",
                                  QString::number(pid), "--name", "^" + title + "$"});
        return found && !found->isEmpty() ? found->section('\n', 0, 0).toULong() : 0;
    }
    bool Shows(qint64 pid, const QString& title) const
    {
        const auto found = x.Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                  "--name", "^" + title + "$"});
        return found && !found->isEmpty();
    }

    bool ClickTool(const QString& control) const
    {
        return x.Click(QString::number(toolWindow), control);
    }
    bool OnBoard(const BoardAction& action) const
    {
        if (action.kind == BoardAction::Release)
            return x.Xdo({"mouseup", "1"}).has_value();
        const QPoint at = xsession::ControlGeometryInForm(BoardForm, action.control).center();
        return x
            .Xdo({"mousemove", "--window", QString::number(boardWindow), QString::number(at.x()),
                  QString::number(at.y()),
                  action.kind == BoardAction::Click ? "click" : "mousedown", "1"})
            .has_value();
    }
    bool Key(const QString& key) const { return x.Xdo({"key", key}).has_value(); }
    bool ToolToFront() const
    {
        return x.Xdo({"windowactivate", "--sync", QString::number(toolWindow)}).has_value() &&
               WaitUntil([&] { return screen->ActiveWindow() == toolWindow; });
    }
    // As the user switches windows: the tool brought to the front, Return on its focused query
    // button. A button held on the board with the mouse stays held meanwhile.
    bool PressQuery() const { return ToolToFront() && Key("Return"); }

    std::optional<unsigned long> LedColour(int line) const
    {
        const QPoint at =
            xsession::ControlGeometryInForm(BoardForm, QStringLiteral("LED%1").arg(line)).center();
        return screen->Colour(boardWindow, at.x(), at.y());
    }
    // Waits until the LEDs that are lit are these, the others dark.
    bool LedsShow(const std::set<int>& lit, std::string& seen) const
    {
        return WaitUntil([&] {
            seen.clear();
            bool shown = true;
            for (int line = 0; line < Lines; ++line) {
                const auto colour = LedColour(line);
                char text[16];
                std::snprintf(text, sizeof text, "%06lX ", colour.value_or(0xFFFFFFFF));
                seen += text;
                shown = shown && colour == (lit.count(line) != 0 ? Lit : Dark);
            }
            return shown;
        });
    }

    std::string BoxPixels(int line) const
    {
        const QRect rect = x.ControlGeometry(QStringLiteral("CB_Port2_%1").arg(line));
        return screen->Pixels(toolWindow, rect.x(), rect.y(), rect.width(), rect.height());
    }
    // The P 2.x boxes that look otherwise than when all were clear.
    std::set<int> TickedBoxes() const
    {
        std::set<int> ticked;
        for (int line = 0; line < Lines; ++line)
            if (BoxPixels(line) != clear[line])
                ticked.insert(line);
        return ticked;
    }

    xsession::XSession x{{.formDescription = ToolForm,
                          .screen = QStringLiteral("1366x768x24"),
                          .windowManager = true}};
    QTemporaryDir folder;
    std::unique_ptr<XClient> screen;
    std::unique_ptr<SimProcess> board;
    unsigned long boardWindow = 0;
    unsigned long toolWindow = 0;
    qint64 toolPid = 0;
    std::array<std::string, Lines> clear; // the P 2.x boxes unticked, as drawn
};

TEST_F(BoardAndTool, AUsersSession)
{
    ASSERT_TRUE(Started());
    for (const char* control : {"LED3", "B_P2_5", "CB_latch2", "B_P2_2", "CB_noReply"})
        ASSERT_FALSE(xsession::ControlGeometryInForm(BoardForm, control).isEmpty()) << control;

    // Both windows wholly on the screen, side by side.
    std::optional<Rect> boardFrame;
    std::optional<Rect> toolFrame;
    ASSERT_TRUE(WaitUntil([&] {
        return (boardFrame = screen->Frame(boardWindow)) && (toolFrame = screen->Frame(toolWindow));
    }));
    const auto workArea = screen->WorkArea();
    ASSERT_TRUE(workArea);
    EXPECT_TRUE(workArea->Contains(*boardFrame)) << "board " << Text(*boardFrame);
    EXPECT_TRUE(workArea->Contains(*toolFrame)) << "tool " << Text(*toolFrame);
    EXPECT_TRUE(boardFrame->Right() <= toolFrame->left || toolFrame->Right() <= boardFrame->left)
        << "board " << Text(*boardFrame) << " not beside tool " << Text(*toolFrame);
    std::string seen;
    EXPECT_TRUE(LedsShow({}, seen)) << "LEDs: " << seen;

    // Opening the line sends nothing; from then on the port-0 boxes reach the board.
    ASSERT_TRUE(ClickTool("B_open"));
    ASSERT_TRUE(WaitUntil([&] {
        for (int line = 0; line < Lines; ++line) {
            clear[line] = BoxPixels(line);
            if (clear[line].find_first_not_of(clear[line][0]) == std::string::npos)
                return false; // not drawn yet
        }
        return true;
    }));
    ASSERT_TRUE(ClickTool("CB_Port0_3"));
    const auto set = board->WaitForLine("AA 55");
    ASSERT_TRUE(set) << "P 0.3 sent nothing";
    EXPECT_NE(set->find("AA 55 08  Port 0 = 8"), std::string::npos) << *set;
    const auto lines = board->Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], *set) << "the board logged something before P 0.3's frame";
    EXPECT_TRUE(LedsShow({3}, seen)) << "LEDs: " << seen;

    // The query button gets the focus by Tab, from P 0.3 where the click left it.
    const QStringList stops = xsession::TabStops(ToolForm);
    const auto from = stops.indexOf("CB_Port0_3");
    const auto to = stops.indexOf("B_ChkTaster");
    ASSERT_TRUE(from >= 0 && to >= 0) << stops.join(' ').toStdString();
    ASSERT_TRUE(x.Xdo(
        {"key", "--repeat", QString::number((to - from + stops.size()) % stops.size()), "Tab"}));

    using A = BoardAction;
    const QueryCase cases[] = {
        {"P2.5 held",
         {{A::Press, "B_P2_5"}},
         "AA 58 → 20",
         std::set<int>{5},
         {{A::Release, nullptr}}},
        {"P2.2 latched and clicked down",
         {{A::Click, "CB_latch2"}, {A::Click, "B_P2_2"}},
         "AA 58 → 04",
         std::set<int>{2},
         {}},
        {"the board not answering",
         {{A::Click, "CB_noReply"}},
         "AA 58 → keine Antwort",
         std::nullopt,
         {}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const BoardAction& action : c.before)
            ASSERT_TRUE(OnBoard(action));
        ASSERT_TRUE(PressQuery());
        const auto logged = board->WaitForLine("AA 58");
        ASSERT_TRUE(logged) << "no query at the board";
        EXPECT_NE(logged->find(c.logged), std::string::npos) << *logged;
        if (c.ticked) {
            std::set<int> ticked;
            EXPECT_TRUE(WaitUntil([&] { return (ticked = TickedBoxes()) == *c.ticked; }))
                << "ticked: " << ::testing::PrintToString(ticked);
        } else {
            const unsigned long box = WindowOf(toolPid, MessageBoxTitle);
            ASSERT_NE(box, 0u) << "no message from the tool";
            ASSERT_TRUE(WaitUntil([&] { return screen->ActiveWindow() == box; }));
            ASSERT_TRUE(Key("Return"));
            EXPECT_TRUE(WaitUntil([&] { return !Shows(toolPid, MessageBoxTitle); }));
            EXPECT_TRUE(WaitUntil([&] { return screen->ActiveWindow() == toolWindow; }));
        }
        for (const BoardAction& action : c.after)
            ASSERT_TRUE(OnBoard(action));
    }

    // Closing the tool as a user does ends the board, with the tool's status, and its window.
    ASSERT_TRUE(screen->RequestClose(toolWindow));
    EXPECT_EQ(board->WaitExited(SimProcess::Bound(xsession::PatienceMs)), 0)
        << board->Errors() << (Shows(toolPid, MessageBoxTitle) ? "; the tool shows a message" : "");
    const auto left = x.Xdo({"search", "--onlyvisible", "--name", "^" + BoardTitle + "$"});
    EXPECT_TRUE(!left || left->isEmpty()) << "the board's window is still there";
}

} // namespace
