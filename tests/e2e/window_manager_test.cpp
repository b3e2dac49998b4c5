// The real rs232board under a real window manager (openbox) on a private Xvfb, driven by real
// keys and clicks: where its window opens on screens of several sizes, and where the focus is
// after each of its messages, whichever way the message was dismissed.
#include "SimProcess.h"
#include "WindowTexts.h"
#include "XClient.h"
#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace {

using xsession::PatienceMs;
using xsession::WaitUntil;
using Rect = XClient::Rect;

const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");
const QString MessageTitle = QStringLiteral("rs232board"); // the program's title
const QString MessageBoxTitle = QString::fromUtf8(says::MessageCaption);

// One copy of the program on the session's display, and its window.
class Program
{
public:
    Program(const xsession::XSession& x, const QString& link,
            const QString& path = QStringLiteral(RS232BOARD_PROGRAM), const QString& title = Title)
        : x_(x)
    {
        auto environment = x.ProgramEnvironment();
        environment.insert("PORT_COM1", link);
        environment.remove("LD_LIBRARY_PATH"); // the port library is found beside the program
        process_.setProcessEnvironment(environment);
        process_.start(path);
        if (process_.waitForStarted(PatienceMs))
            window_ = WindowTitled(title);
    }

    bool Started() const { return window_ != 0; }
    unsigned long Window() const { return window_; }
    std::string Errors() { return process_.readAllStandardError().toStdString(); }

    // The program's visible window of that title, waited for; 0 when none showed.
    unsigned long WindowTitled(const QString& title) const
    {
        const auto found =
            x_.Xdo({"search", "--all", "--sync", "--onlyvisible", "--pid",
                    QString::number(process_.processId()), "--name", "^" + title + "$"});
        return found && !found->isEmpty() ? found->section('\n', 0, 0).toULong() : 0;
    }
    // Whether such a window is shown now.
    bool Shows(const QString& title) const
    {
        const auto found =
            x_.Xdo({"search", "--all", "--onlyvisible", "--pid",
                    QString::number(process_.processId()), "--name", "^" + title + "$"});
        return found && !found->isEmpty();
    }
    bool Click(const QString& control) const { return x_.Click(QString::number(window_), control); }

private:
    const xsession::XSession& x_;
    xsession::OwnProcess process_;
    unsigned long window_ = 0;
};

bool Key(const xsession::XSession& x, const QString& key)
{
    return x.Xdo({"key", key}).has_value();
}

// The session with a board on a link, and the X client that reads the window manager's word.
class UnderWindowManager
{
public:
    explicit UnderWindowManager(xsession::XSession::Options options)
        : x(WithWindowManager(std::move(options)))
    {}

    // The session, with the board on the link headless unless told not to start it.
    ::testing::AssertionResult Ready(bool headlessBoard = true)
    {
        if (const auto unusable = x.Unusable(); !unusable.empty())
            return ::testing::AssertionFailure() << unusable;
        screen = std::make_unique<XClient>(x.Display().toStdString());
        if (!screen->Connected())
            return ::testing::AssertionFailure()
                   << "no connection to " << x.Display().toStdString();
        if (!headlessBoard)
            return ::testing::AssertionSuccess();
        board = std::make_unique<SimProcess>(QStringList{"--link", Link()});
        if (!board->WaitStarted())
            return ::testing::AssertionFailure() << board->Errors();
        return ::testing::AssertionSuccess();
    }
    QString Link() const { return folder.path() + "/COM1"; }

    static xsession::XSession::Options WithWindowManager(xsession::XSession::Options options)
    {
        options.formDescription = QStringLiteral(FORM_DESCRIPTION);
        options.windowManager = true;
        return options;
    }

    QTemporaryDir folder;
    xsession::XSession x;
    std::unique_ptr<XClient> screen;
    std::unique_ptr<SimProcess> board;
};

// ---- Where the window opens ------------------------------------------------------------------

struct Screen
{
    const char* size;
    QMargins reserved; // left, top, right, bottom
    int left;          // where the frame's corner is expected
    int top;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    const QMargins& r = screen.reserved;
    *out << screen.size << " less " << r.left() << "," << r.top() << "," << r.right() << ","
         << r.bottom();
}

class WindowPlace : public ::testing::TestWithParam<Screen>
{};

TEST_P(WindowPlace, WholeFrameInTheWorkAreaAndItsBoxesReached)
{
    const Screen& row = GetParam();
    UnderWindowManager session({.formDescription = QStringLiteral(FORM_DESCRIPTION),
                                .screen = row.size,
                                .reserved = row.reserved});
    ASSERT_TRUE(session.Ready());
    const auto workArea = session.screen->WorkArea();
    ASSERT_TRUE(workArea);

    Program program(session.x, session.Link());
    ASSERT_TRUE(program.Started()) << program.Errors();
    std::optional<Rect> frame;
    ASSERT_TRUE(
        WaitUntil([&] { return (frame = session.screen->Frame(program.Window())).has_value(); }));
    EXPECT_EQ(frame->left, row.left);
    EXPECT_EQ(frame->top, row.top);
    if (frame->width <= workArea->width && frame->height <= workArea->height) {
        EXPECT_TRUE(workArea->Contains(*frame))
            << "frame " << frame->left << "," << frame->top << " " << frame->width << "x"
            << frame->height << " out of the work area";
    }

    // The lowest row of boxes takes clicks: the line open, P 0.7 reaches the board.
    ASSERT_TRUE(program.Click("B_open"));
    ASSERT_TRUE(program.Click("CB_Port0_7"));
    EXPECT_TRUE(session.board->WaitForLine("AA 55 80"));
}

// The stored frame is 444 x 505 at (466, 390).
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlace,
    ::testing::Values(Screen{"1024x768x24", {}, 466, 768 - 505},
                      Screen{"1366x768x24", {}, 466, 768 - 505},
                      Screen{"1920x1080x24", {}, 466, 390},
                      // a panel along the bottom
                      Screen{"1366x768x24", {0, 0, 0, 40}, 466, 728 - 505},
                      Screen{"1920x1080x24", {0, 0, 0, 40}, 466, 390},
                      // a panel along the right, and one so tall that the window cannot fit
                      Screen{"1024x768x24", {0, 0, 200, 0}, 824 - 444, 768 - 505},
                      Screen{"1024x768x24", {0, 300, 0, 0}, 466, 300}));

// ---- The focus after a message ---------------------------------------------------------------

class FocusAfterMessage : public ::testing::Test
{
protected:
    // A message of the program is up, opened from its button with the focus. Dismissed each
    // way in turn, the program's window is active again, and Space on the focused button brings
    // the same message back; the last one is dismissed too.
    void DismissEachWay(const Program& program, const QString& title, bool centred)
    {
        const QString ways[] = {"Return", "space", "Escape", "click"};
        for (const QString& way : ways) {
            SCOPED_TRACE(("dismissed with " + way + ": " + title).toStdString());
            const unsigned long box = program.WindowTitled(title);
            ASSERT_NE(box, 0u) << "no message " << title.toStdString();
            ASSERT_TRUE(WaitUntil([&] { return session.screen->ActiveWindow() == box; }))
                << "active: " << session.screen->ActiveWindow() << ", the message's " << box;
            if (centred) {
                const auto frame = session.screen->Frame(box);
                ASSERT_TRUE(frame);
                // Qt centres the box less an estimate of the title bar; the program's window
                // stands 130 pixels lower.
                EXPECT_NEAR(frame->left + frame->width / 2, 1280 / 2, 10);
                EXPECT_NEAR(frame->top + frame->height / 2, 1024 / 2, 40);
            }
            if (way == "click") {
                const auto ok = session.screen->BottomButton(box);
                ASSERT_TRUE(ok);
                ASSERT_TRUE(session.x.Xdo({"mousemove", "--window", QString::number(box),
                                           QString::number(ok->first), QString::number(ok->second),
                                           "click", "1"}));
            } else {
                ASSERT_TRUE(Key(session.x, way));
            }
            ASSERT_TRUE(WaitUntil([&] { return !program.Shows(title); }));
            EXPECT_TRUE(WaitUntil([&] {
                return session.screen->ActiveWindow() == program.Window();
            })) << "active: "
                << session.screen->ActiveWindow() << ", the program's " << program.Window();
            if (way != ways[std::size(ways) - 1]) {
                ASSERT_TRUE(Key(session.x, "space")); // on the button that had the focus
            }
        }
    }

    UnderWindowManager session{{}};
};

TEST_F(FocusAfterMessage, BackOnTheButtonWithOneCopy)
{
    ASSERT_TRUE(session.Ready());
    Program program(session.x, session.Link());
    ASSERT_TRUE(program.Started()) << program.Errors();
    // The query with the line closed says so in a message box.
    ASSERT_TRUE(program.Click("B_ChkTaster"));
    DismissEachWay(program, MessageBoxTitle, false);
}

TEST_F(FocusAfterMessage, BackOnTheButtonOfTheSecondCopy)
{
    ASSERT_TRUE(session.Ready());
    Program first(session.x, session.Link());
    ASSERT_TRUE(first.Started()) << first.Errors();
    // The first copy holds the line; the second is refused it and says "Fehler".
    ASSERT_TRUE(first.Click("B_open"));
    Program second(session.x, session.Link());
    ASSERT_TRUE(second.Started()) << second.Errors();
    ASSERT_TRUE(second.Click("B_open"));
    DismissEachWay(second, MessageTitle, true);
    ASSERT_TRUE(second.Click("B_ChkTaster"));
    DismissEachWay(second, MessageBoxTitle, false);
}

TEST_F(FocusAfterMessage, BackOnTheButtonWithoutThePortLibrary)
{
    ASSERT_TRUE(session.Ready());
    // A copy of the program in a folder of its own, without the port library beside it.
    const QString copy = session.folder.filePath("rs232board");
    ASSERT_TRUE(QFile::copy(QStringLiteral(RS232BOARD_PROGRAM), copy));
    Program program(session.x, session.Link(), copy);
    ASSERT_TRUE(program.Started()) << program.Errors();
    ASSERT_TRUE(program.Click("B_open"));
    DismissEachWay(program, MessageTitle, true);
}

// The platform shows an Exception raised by a click with ShowException; the real program raises
// none, so a small one on the platform does.
TEST_F(FocusAfterMessage, BackOnTheButtonAfterAnExceptionFromAClick)
{
    ASSERT_TRUE(session.Ready(false));
    Program program(session.x, {}, QStringLiteral(THROWING_FORM),
                    QStringLiteral("Ausnahme aus einem Klick"));
    ASSERT_TRUE(program.Started()) << program.Errors();
    const QPoint at =
        xsession::ControlGeometry(QStringLiteral(THROWING_FORM_DESCRIPTION), "B_throw").center();
    ASSERT_FALSE(at.isNull());
    ASSERT_TRUE(session.x.Xdo({"mousemove", "--window", QString::number(program.Window()),
                               QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    DismissEachWay(program, QStringLiteral("throwing_form"), false);
}

// ---- The virtual board beside the tool ------------------------------------------------------

struct BoardScreen
{
    const char* size;
    bool room; // for both windows side by side
};

void PrintTo(const BoardScreen& screen, std::ostream* out)
{
    *out << screen.size;
}

class BoardBesideTool : public ::testing::TestWithParam<BoardScreen>
{};

TEST_P(BoardBesideTool, BothWhollyOnTheScreenApartWhereThereIsRoom)
{
    const BoardScreen& row = GetParam();
    UnderWindowManager session(
        {.formDescription = QStringLiteral(FORM_DESCRIPTION), .screen = row.size});
    ASSERT_TRUE(session.Ready(false));
    const auto workArea = session.screen->WorkArea();
    ASSERT_TRUE(workArea);

    // As ./dev run starts them: the board with its window, then the tool on its link.
    xsession::OwnProcess board;
    board.setProcessEnvironment(session.x.ProgramEnvironment());
    board.start(QStringLiteral(RS232BOARD_SIM), {"--link", session.Link()});
    ASSERT_TRUE(board.waitForStarted(PatienceMs));
    const auto boardWindow =
        session.x.Xdo({"search", "--all", "--sync", "--onlyvisible", "--pid",
                       QString::number(board.processId()), "--name", "^Virtuelle Platine$"});
    ASSERT_TRUE(boardWindow && !boardWindow->isEmpty()) << board.readAllStandardError().data();
    Program tool(session.x, session.Link());
    ASSERT_TRUE(tool.Started()) << tool.Errors();

    std::optional<Rect> boardFrame;
    std::optional<Rect> toolFrame;
    ASSERT_TRUE(WaitUntil([&] {
        return (boardFrame = session.screen->Frame(boardWindow->section('\n', 0, 0).toULong())) &&
               (toolFrame = session.screen->Frame(tool.Window()));
    }));
    const auto text = [](const Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
               std::to_string(r.width) + "x" + std::to_string(r.height);
    };
    EXPECT_TRUE(workArea->Contains(*boardFrame)) << "board " << text(*boardFrame);
    EXPECT_TRUE(workArea->Contains(*toolFrame)) << "tool " << text(*toolFrame);
    const bool apart =
        boardFrame->Right() <= toolFrame->left || toolFrame->Right() <= boardFrame->left ||
        boardFrame->Bottom() <= toolFrame->top || toolFrame->Bottom() <= boardFrame->top;
    if (row.room) {
        EXPECT_TRUE(apart) << "board " << text(*boardFrame) << " over tool " << text(*toolFrame);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, BoardBesideTool,
                         ::testing::Values(BoardScreen{"1280x800x24", false},
                                           BoardScreen{"1920x1080x24", true}));

} // namespace
