// The real rs232board on a private X server, driven by xdotool as a user would drive it,
// against rs232board-sim --headless: from a mouse click to the wire and back to the screen.
#include "SimProcess.h"
#include "XClient.h"
#include "XSession.h"

#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using xsession::PatienceMs;
using xsession::WaitUntil;

const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");

class ProgramUnderXvfb : public ::testing::Test
{
protected:
    bool Click(const QString& control) { return x.Click(window, control); }
    QRect ControlGeometry(const QString& control) { return x.ControlGeometry(control); }

    std::string Pixels(const QString& control)
    {
        const QRect rect = ControlGeometry(control);
        return screen->Pixels(window.toULong(), rect.x(), rect.y(), rect.width(), rect.height());
    }

    xsession::XSession x{{.formDescription = QStringLiteral(FORM_DESCRIPTION)}};
    std::unique_ptr<XClient> screen;
    QString window;
};

TEST_F(ProgramUnderXvfb, OpenSetQueryAndClose)
{
    ASSERT_EQ(x.Unusable(), "");
    screen = std::make_unique<XClient>(x.Display().toStdString());
    ASSERT_TRUE(screen->Connected());
    for (const char* control : {"B_open", "B_ChkTaster", "CB_Port0_0", "CB_Port2_7"})
        ASSERT_FALSE(ControlGeometry(control).isEmpty()) << control << " not in the form";

    QTemporaryDir folder;
    const QString link = folder.path() + "/COM1";
    SimProcess board({"--link", link, "--inputs", "0x05"});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();

    QProcess program;
    auto environment = x.ProgramEnvironment();
    environment.insert("PORT_COM1", link);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RS232BOARD_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(PatienceMs));

    const auto found = x.WaitForWindow(Title);
    ASSERT_TRUE(found) << "no window titled " << Title.toStdString() << ": "
                       << program.readAllStandardError().toStdString();
    window = *found;
    EXPECT_EQ(x.Xdo({"getwindowname", window}), Title);

    ASSERT_TRUE(Click("B_open"));
    struct Tick
    {
        const char* box;
        const char* logged; // by the board, as it took the frame
    };
    const Tick ticks[] = {
        {"CB_Port0_0", "AA 55 01  Port 0 = 1"},
        {"CB_Port0_3", "AA 55 09  Port 0 = 9"},
        {"CB_Port0_0", "AA 55 08  Port 0 = 8"},
        {"CB_Port0_7", "AA 55 88  Port 0 = 136"},
    };
    for (const Tick& tick : ticks) {
        ASSERT_TRUE(Click(tick.box));
        EXPECT_TRUE(board.WaitForLine(tick.logged)) << tick.box;
    }

    // The query: the board sees it, and the boxes it answers for change on the screen.
    const auto box = [](int line) { return QStringLiteral("CB_Port2_%1").arg(line); };
    std::string before[8];
    ASSERT_TRUE(WaitUntil([&] {
        for (int line = 0; line < 8; ++line) {
            before[line] = Pixels(box(line));
            if (before[line].find_first_not_of(before[line][0]) == std::string::npos)
                return false; // not drawn yet
        }
        return true;
    }));
    ASSERT_TRUE(Click("B_ChkTaster"));
    EXPECT_TRUE(board.WaitForLine("AA 58 → 05"));
    std::set<int> changed;
    const std::set<int> answered = {0, 2};
    EXPECT_TRUE(WaitUntil([&] {
        changed.clear();
        for (int line = 0; line < 8; ++line)
            if (Pixels(box(line)) != before[line])
                changed.insert(line);
        return changed == answered;
    })) << "boxes changed: "
        << ::testing::PrintToString(changed);

    ASSERT_TRUE(screen->RequestClose(window.toULong()));
    ASSERT_TRUE(program.waitForFinished(PatienceMs)) << "the program did not end on close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(board.Stop(), 0);
}

} // namespace
