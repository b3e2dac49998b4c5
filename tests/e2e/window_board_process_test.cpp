// The window through the real port library against rs232board-sim in a process of its own:
// what needs more than one process on the line.
#include "Frames.h"
#include "GuiTest.h"
#include "SimProcess.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using says::Closed;
using says::NoReply;
using says::Open;
constexpr int PatienceMs = 5000;

// The board runs in its own process, on a link in a folder of the test's.
class WindowAndBoardProcess : public WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ::setenv("PORT_COM1", link.c_str(), 1);
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        if (board) {
            EXPECT_EQ(board->Stop(), 0);
        }
    }

    void StartBoard(const QStringList& arguments)
    {
        board = std::make_unique<SimProcess>(QStringList{"--link", QString::fromStdString(link)} +
                                             arguments);
        ASSERT_TRUE(board->WaitStarted()) << board->Errors();
    }

    QTemporaryDir folder;
    const std::string link = folder.path().toStdString() + "/COM1";
    std::unique_ptr<SimProcess> board;
};

TEST_F(WindowAndBoardProcess, SecondProgramIsRefusedWhileAnotherHoldsTheLine)
{
    StartBoard({"--inputs", "0x21"});
    QProcess first;
    first.start(QStringLiteral(HOLD_LINE_PATH),
                {QStringLiteral(PORT_MODULE_PATH), "COM1:9600,N,8,1"});
    ASSERT_TRUE(first.waitForReadyRead(PatienceMs)) << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.readLine().trimmed().toStdString(), "open");

    const auto shown = ClickOpen();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, says::OpenFailed);
    EXPECT_EQ(form->B_open->Caption(), Closed);

    // Once the first lets go, the line is the window's, and the board answers it.
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(PatienceMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Open);
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x21);
}

TEST_F(WindowAndBoardProcess, BoardHangingUpLeavesTheWindowWorking)
{
    // Long enough for the open below even on a busy machine; the board keeps to it alone.
    StartBoard({"--inputs", "0x21", "--hang-up-after", "2000"});
    ASSERT_TRUE(ClickOpen().empty()) << "the board hung up before the window opened the line";
    ASSERT_TRUE(board->WaitForLine("Leitung aufgelegt"));

    // A line that has gone ends the wait at once. Queries that each waited out the read time-out
    // would together take several seconds at the least, however fast the machine.
    constexpr int Queries = 40;
    QElapsedTimer waited;
    waited.start();
    for (int query = 0; query < Queries; ++query) {
        const auto shown = Query();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, NoReply);
    }
    EXPECT_LT(waited.elapsed(), Queries * ReadTimeoutMs)
        << "the queries waited for the board that had hung up";

    // Still answering the operator: a port-0 box updates the value shown, without a message.
    EXPECT_TRUE(ClickAnswering(form->CB_Port0_2).empty());
    EXPECT_EQ(form->E_port0->Text(), "4");

    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Closed);
}

} // namespace
