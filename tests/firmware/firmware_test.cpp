// The board's firmware on a simulated 8051, driven through the real port library on COM1: every
// port-0 value, the port-2 query, the frame reader's table, and the line opened again.
#include "Bounds.h"
#include "Frames.h"
#include "PortModule.h"
#include "Simulated8051.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr const char* Line = "COM1:9600,N,8,1";
// The simulator runs at half to one times real time on a busy machine: a generous bound for
// what takes it a few milliseconds.
constexpr milliseconds Promptly{10000};
// What the reset leaves on port 0, and what the firmware writes before it reads the line.
const Bytes StartUp = {0xFF, 0x00};

class Firmware : public ::testing::Test
{
protected:
    // The firmware with `port2` on its buttons, and COM1 open onto it.
    void Start(std::uint8_t port2 = 0xFF)
    {
        board_.emplace(FIRMWARE_HEX, port2);
        ASSERT_TRUE(board_->running()) << board_->error();
        ASSERT_TRUE(port_.loaded()) << port_.error();
        ::setenv("PORT_COM1", board_->com1().c_str(), 1);
        ASSERT_EQ(port_.OPENCOM(Line), 1);
        ASSERT_EQ(port_.TIMEOUT(kLongTimeoutMs), 1);
    }

    void Send(const Bytes& bytes)
    {
        for (const auto byte : bytes)
            ASSERT_EQ(port_.SENDBYTE(byte), 1);
    }

    // What port 0 showed after the firmware started.
    Bytes Port0Writes() const
    {
        Bytes values = board_->port0Values();
        const auto firstWrite = values.begin() + std::ptrdiff_t(StartUp.size());
        if (values.size() >= StartUp.size() && Bytes(values.begin(), firstWrite) == StartUp)
            values.erase(values.begin(), firstWrite);
        return values;
    }

    std::optional<Simulated8051> board_;
    PortModule port_{PORT_MODULE_PATH};
};

TEST_F(Firmware, StartsWithPort0Cleared)
{
    Start();
    ASSERT_TRUE(board_->waitForPort0(0x00, Promptly));
    EXPECT_EQ(board_->port0Values(), StartUp);
}

TEST_F(Firmware, EveryPort0ValueReachesPort0)
{
    Start();
    ASSERT_TRUE(board_->waitForPort0(0x00, Promptly));
    // 0 last, so that each value differs from the one before and shows as a change.
    for (int value = 1; value <= 256; ++value) {
        const auto v = std::uint8_t(value & 0xFF);
        const auto frame = SetPort0Frame(v);
        Send(Bytes(frame.begin(), frame.end()));
        ASSERT_TRUE(board_->waitForPort0(v, Promptly)) << "value " << int(v);
    }
    ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
    EXPECT_EQ(port_.READBYTE(), NoReply) << "a set frame has no reply";
}

void ExpectReply(PortModule& port, std::uint8_t inputs)
{
    const auto frame = ReadPort2Frame();
    for (const int byte : frame)
        ASSERT_EQ(port.SENDBYTE(byte), 1);
    EXPECT_EQ(port.READBYTE(), inputs);
}

// Line controls and the protocol's own bytes among the inputs: all of them are data.
TEST_F(Firmware, QueryRepliesWithPort2)
{
    for (const std::uint8_t inputs : {0x00, 0xFF, 0xAA, 0x55, 0x0A, 0x0D, 0x18, 0x11, 0x13}) {
        SCOPED_TRACE(testing::Message() << "port 2 " << int(inputs));
        port_.CLOSECOM();
        Start(inputs);
        ExpectReply(port_, inputs);
        ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
        EXPECT_EQ(port_.READBYTE(), NoReply) << "one reply per query";
    }
}

// The buttons pressed and let go while the board runs: each query reads them anew.
TEST_F(Firmware, QueryFollowsPort2WhileRunning)
{
    Start(0x00);
    ExpectReply(port_, 0x00);
    for (const std::uint8_t inputs : {0xA5, 0x18}) {
        SCOPED_TRACE(testing::Message() << "port 2 " << int(inputs));
        ASSERT_TRUE(board_->setPort2(inputs));
        ExpectReply(port_, inputs);
    }
}

// The frame reader's cases as bytes on the line: what port 0 then shows and what comes back.
// Each case runs on a freshly started board; most end with a query, whose reply shows the
// reader has taken every byte before it.
struct Case
{
    const char* name;
    Bytes in;
    Bytes port0; // values written to port 0, in order
    Bytes replies;
};

constexpr std::uint8_t Inputs = 0x5A;

const Case Cases[] = {
    {"set port 0", {0xAA, 0x55, 0x09, 0xAA, 0x58}, {0x09}, {Inputs}},
    {"query", {0xAA, 0x58}, {}, {Inputs}},
    {"two frames back to back", {0xAA, 0x55, 0x81, 0xAA, 0x58}, {0x81}, {Inputs}},
    {"noise outside frames", {0x00, 0x55, 0x58, 0xFF, 0xAA, 0x58}, {}, {Inputs}},
    {"lone AA, then a set frame", {0xAA, 0xAA, 0x55, 0x03, 0xAA, 0x58}, {0x03}, {Inputs}},
    {"lone AA, then a query", {0xAA, 0xAA, 0x58}, {}, {Inputs}},
    {"unknown second bytes", {0xAA, 0x12, 0xAA, 0x00, 0xAA, 0x59, 0xAA, 0x58}, {}, {Inputs}},
    // The value byte is data, even when it looks like a frame start or a command.
    {"value AA", {0xAA, 0x55, 0xAA, 0x58, 0xAA, 0x58}, {0xAA}, {Inputs}},
    {"value 55 and 58", {0xAA, 0x55, 0x55, 0xAA, 0x55, 0x58, 0xAA, 0x58}, {0x55, 0x58}, {Inputs}},
    // Cut short: the next byte is the value, so the query after it is no query.
    {"frame cut short", {0xAA, 0x55, 0xAA, 0x58}, {0xAA}, {}},
};

TEST_F(Firmware, ReadsEachFrameAndStaysInStep)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        port_.CLOSECOM();
        Start(Inputs);
        ASSERT_TRUE(board_->waitForPort0(0x00, Promptly)); // started, reading the line
        Send(c.in);
        for (const auto reply : c.replies)
            EXPECT_EQ(port_.READBYTE(), reply);
        ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
        EXPECT_EQ(port_.READBYTE(), NoReply) << "no other reply";
        if (!c.port0.empty())
            board_->waitForPort0(c.port0.back(), Promptly);
        EXPECT_EQ(Port0Writes(), c.port0);
    }
}

TEST_F(Firmware, LineClosedAndOpenedAgain)
{
    Start(0xC3);
    for (const std::uint8_t value : {0x81, 0x42, 0x24}) {
        SCOPED_TRACE(testing::Message() << "value " << int(value));
        const auto set = SetPort0Frame(value);
        Send(Bytes(set.begin(), set.end()));
        ASSERT_TRUE(board_->waitForPort0(value, Promptly));
        const auto query = ReadPort2Frame();
        Send(Bytes(query.begin(), query.end()));
        EXPECT_EQ(port_.READBYTE(), 0xC3);
        ASSERT_EQ(port_.CLOSECOM(), 1);
        ASSERT_EQ(port_.OPENCOM(Line), 1);
    }
}

} // namespace
