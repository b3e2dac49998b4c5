// The whole stack under load: the window's handlers, the real port library, a pseudo-terminal
// and the virtual board, which counts. A hundred thousand set-port-0 frames and ten thousand
// queries; nothing may be lost, reordered or misread.
#include "GuiTest.h"
#include "Unit1.h"
#include "VirtualBoard.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int Rounds = 10'000;
constexpr int SetFramesPerRound = 10;
// One frame in this many is a real click on a box; the rest set the boxes and call the handler,
// as a click does, without the cost of faking the mouse.
constexpr int ClickEvery = 100;

using says::NoReply;

// The value the port-0 boxes stand for, read from the boxes rather than from the program.
std::uint8_t Port0Ticked(const std::array<TCheckBox*, 8>& boxes)
{
    std::uint8_t value = 0;
    for (int line = 0; line < 8; ++line)
        value |= boxes[line]->Checked() << line;
    return value;
}

// The virtual board keeps the history of its latch.
class Load : public WindowTest
{
protected:
    void SetUp() override
    {
        board = std::make_unique<boardsim::VirtualBoard>(
            boardsim::VirtualBoard::Setup{.onEvent = [this](const boardsim::LineEvent& event) {
                if (event.kind == boardsim::LineEvent::Kind::Frame &&
                    event.frame.kind == boardsim::Frame::Kind::SetPort0) {
                    std::lock_guard lock(latchedLock);
                    latched.push_back(event.frame.value);
                }
            }});
        ::setenv("PORT_COM1", board->DevicePath().c_str(), 1);
        WindowTest::SetUp();
    }

    std::mutex latchedLock;
    std::vector<std::uint8_t> latched;
    std::unique_ptr<boardsim::VirtualBoard> board;
};

TEST_F(Load, EveryFrameAndEveryAnswerArrivesInOrder)
{
    ASSERT_TRUE(ClickOpen().empty());
    ASSERT_EQ(form->B_open->Caption(), says::Open);
    const std::array<TCheckBox*, 8> port0 = {form->CB_Port0_0, form->CB_Port0_1, form->CB_Port0_2,
                                             form->CB_Port0_3, form->CB_Port0_4, form->CB_Port0_5,
                                             form->CB_Port0_6, form->CB_Port0_7};

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> anyByte(0, 255);
    Bytes expectedLine;
    std::vector<std::uint8_t> expectedLatches;
    expectedLine.reserve(std::size_t(Rounds) * (SetFramesPerRound * 3 + 2));
    int misread = 0;
    // A reply later than the query's time-out is the machine's load, not a loss: the board's
    // count of replies sent shows none went missing. They are counted, and must stay rare.
    int lateReplies = 0;
    int otherDialogs = 0;

    QElapsedTimer took;
    took.start();
    for (int round = 0; round < Rounds; ++round) {
        for (int frame = 0; frame < SetFramesPerRound; ++frame) {
            const int index = round * SetFramesPerRound + frame;
            if (index % ClickEvery == 0) {
                QTest::mouseClick(Widget(port0[index / ClickEvery % 8]), Qt::LeftButton);
            } else {
                const auto value = std::uint8_t(anyByte(random));
                for (int line = 0; line < 8; ++line)
                    port0[line]->SetChecked((value >> line) & 1);
                form->CB_clicked(port0[0]);
            }
            const std::uint8_t value = Port0Ticked(port0);
            expectedLatches.push_back(value);
            expectedLine.insert(expectedLine.end(), {0xAA, 0x55, value});
        }

        const auto inputs = std::uint8_t(anyByte(random));
        board->SetInputs(inputs);
        const auto shown = AnswerDialogs([&] { form->B_ChkTasterClick(form->B_ChkTaster); });
        if (shown.empty())
            misread += Port2Shown() != inputs ? 1 : 0;
        else if (shown.size() == 1 && shown[0].text == NoReply)
            ++lateReplies;
        else
            ++otherDialogs;
        expectedLine.insert(expectedLine.end(), {0xAA, 0x58});
    }
    ASSERT_TRUE(board->WaitForReceived(expectedLine.size()));
    const qint64 elapsedMs = took.elapsed();
    std::cout << "figure: load_set_frames = " << Rounds * SetFramesPerRound << "\n"
              << "figure: load_queries = " << Rounds << "\n"
              << "figure: load_time = " << elapsedMs << " ms\n"
              << "figure: load_late_replies = " << lateReplies << std::endl;

    EXPECT_EQ(otherDialogs, 0);
    EXPECT_LE(lateReplies, Rounds / 1000);
    EXPECT_EQ(misread, 0);
    const Bytes received = board->Received();
    ASSERT_EQ(received.size(), expectedLine.size());
    const auto [differs, _] = std::mismatch(received.begin(), received.end(), expectedLine.begin());
    EXPECT_EQ(differs, received.end())
        << "the board's stream departs from what was sent at byte " << differs - received.begin();

    const auto counted = board->Count();
    EXPECT_EQ(counted.setFrames, std::uint64_t(Rounds) * SetFramesPerRound);
    EXPECT_EQ(counted.queries, std::uint64_t(Rounds));
    EXPECT_EQ(counted.ignored, 0u);
    EXPECT_TRUE(board->WaitUntil([](const auto& b) { return b.Sent() >= std::size_t(Rounds); }))
        << "the board left a query unanswered";
    EXPECT_EQ(board->Sent(), std::size_t(Rounds));
    {
        std::lock_guard lock(latchedLock);
        EXPECT_TRUE(latched == expectedLatches) << "the latch history departs from what was set";
    }
    EXPECT_EQ(board->Latch(), expectedLatches.back());
}

} // namespace
