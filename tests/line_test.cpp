// The window through the real port library on a pseudo-terminal, with the virtual board at
// the other end: what the operator does reaches the wire, and what the board says reaches
// the window.
#include "GuiTest.h"
#include "Unit1.h"
#include "VirtualBoard.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <termios.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using says::Closed;
using says::NoReply;
using says::Open;

// The virtual board on the line the window opens.
class Line : public WindowTest
{
protected:
    void SetUp() override
    {
        board = std::make_unique<boardsim::VirtualBoard>();
        ::setenv("PORT_COM1", board->DevicePath().c_str(), 1);
        WindowTest::SetUp();
    }

    std::unique_ptr<boardsim::VirtualBoard> board;
};

TEST_F(Line, OpenSetsTheLineAndCloseLetsItGo)
{
    for (int round = 0; round < 2; ++round) { // closing releases the line for the next open
        ASSERT_TRUE(ClickOpen().empty());
        ASSERT_EQ(form->B_open->Caption(), Open);

        termios line{};
        ASSERT_TRUE(board->LineSettings(line));
        EXPECT_EQ(cfgetospeed(&line), B9600);
        EXPECT_EQ(cfgetispeed(&line), B9600);
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);

        EXPECT_TRUE(ClickOpen().empty());
        EXPECT_EQ(form->B_open->Caption(), Closed);
    }
    // Opening and closing said nothing to the board.
    EXPECT_TRUE(board->Received().empty());
}

TEST_F(Line, OpenFailsOnADeviceThatIsNotALine)
{
    for (const char* device : {"/dev/rs232board-no-such-device", "/dev/null"}) {
        ::setenv("PORT_COM1", device, 1);
        const auto shown = ClickOpen();
        ASSERT_EQ(shown.size(), 1u) << device;
        EXPECT_EQ(shown[0].text, says::OpenFailed);
        EXPECT_EQ(form->B_open->Caption(), Closed);
    }
}

TEST_F(Line, Port0BoxesReachTheBoard)
{
    ClickOpen();
    QTest::mouseClick(Widget(form->CB_Port0_0), Qt::LeftButton);
    QTest::mouseClick(Widget(form->CB_Port0_3), Qt::LeftButton);
    ASSERT_TRUE(board->WaitForReceived(6));
    EXPECT_EQ(board->Received(), (Bytes{0xAA, 0x55, 0x01, 0xAA, 0x55, 0x09}));
    EXPECT_EQ(board->Latch(), 9);
}

TEST_F(Line, QueryShowsTheBoardsInputs)
{
    ClickOpen();
    for (std::uint8_t inputs : {0x81, 0x05, 0x00, 0xFF}) {
        board->SetInputs(inputs);
        EXPECT_TRUE(Query().empty());
        EXPECT_EQ(Port2Shown(), inputs);
    }
    EXPECT_EQ(board->Count().queries, 4u);
}

TEST_F(Line, NoReplyGivesTheMessageAfterTheTimeOut)
{
    ClickOpen();
    board->SetInputs(0x3C);
    ASSERT_TRUE(Query().empty());
    ASSERT_EQ(Port2Shown(), 0x3C);

    board->SetInputs(0xC3);
    board->SetFaults({.noReply = true});
    QElapsedTimer waited;
    waited.start();
    const auto shown = Query();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, NoReply);
    EXPECT_GE(waited.elapsed(), 100);
    // The boxes keep the last answer the board gave.
    EXPECT_EQ(Port2Shown(), 0x3C);
    EXPECT_EQ(form->B_open->Caption(), Open);
}

TEST_F(Line, LateRepliesAndNoiseAreNotTakenForTheNextAnswer)
{
    ClickOpen();
    board->SetInputs(0x0F);
    board->SetFaults({.replyDelay = 250ms});
    ASSERT_EQ(Query().size(), 1u); // too late for this query
    ASSERT_TRUE(board->WaitUntil([](const auto& b) { return b.Sent() >= 1; }));

    board->SetFaults({});
    board->SetInputs(0xF0);
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0xF0);

    // Noise on the line before the query, as a board makes when it powers up.
    const std::size_t before = board->Sent();
    board->Send({0x00, 0xAA, 0x7E});
    ASSERT_TRUE(board->WaitUntil([&](const auto& b) { return b.Sent() >= before + 3; }));
    board->SetInputs(0x42);
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x42);
}

TEST_F(Line, HangUpWhileOpenGivesTheQueryMessageAndClosesCleanly)
{
    ClickOpen();
    board->HangUp();
    const auto shown = Query();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, NoReply);
    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Closed);
}

} // namespace
