// The board's firmware on a simulated 8051, driven through the real port library on COM1, on
// both wirings of the LEDs and the push buttons: the LEDs dark at power-up and port 2 ready to
// read, every port-0 value on the LEDs, the query, the frame reader's cases, and the line opened
// again. The chip's pins are what is checked: port 0's levels for the LEDs, port 2's driven from
// outside for the buttons; the frames keep their meaning (1 = LED lit, 1 = button pressed).
#include "Bounds.h"
#include "FrameCases.h"
#include "Frames.h"
#include "PortModule.h"
#include "Simulated8051.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr const char* Line = "COM1:9600,N,8,1";
// The simulator runs at half to one times real time on a busy machine: a generous bound for
// what takes it a few milliseconds.
constexpr milliseconds Promptly{10000};

// One build of the firmware and the wiring it is built for.
struct Wiring
{
    const char* name;
    const char* hex;
    bool ledsActiveHigh;
    bool buttonsActiveHigh;

    // Port 0's pin levels that light the LEDs `lit` and darken the others.
    std::uint8_t LedPins(std::uint8_t lit) const
    {
        return ledsActiveHigh ? lit : std::uint8_t(~lit);
    }
    // Port 2's pin levels while the buttons `pressed` are held down.
    std::uint8_t ButtonPins(std::uint8_t pressed) const
    {
        return buttonsActiveHigh ? pressed : std::uint8_t(~pressed);
    }
};

void PrintTo(const Wiring& wiring, std::ostream* out)
{
    *out << wiring.hex;
}

// The build as the options make it, and the other polarity of each.
const Wiring Wirings[] = {
    {"AsBuilt", FIRMWARE_HEX, FIRMWARE_LEDS_ACTIVE_HIGH != 0, FIRMWARE_BUTTONS_ACTIVE_HIGH != 0},
    {"OtherWiring", OTHER_FIRMWARE_HEX, OTHER_FIRMWARE_LEDS_ACTIVE_HIGH != 0,
     OTHER_FIRMWARE_BUTTONS_ACTIVE_HIGH != 0},
};

class Firmware : public ::testing::TestWithParam<Wiring>
{
protected:
    const Wiring& wiring = GetParam();
    // Each board starts as a warm start or a bootloader may leave it, not as the reset does:
    // every LED lit and port 2's lines low, so the firmware must set both itself.
    const Simulated8051::Latches startLatches{wiring.LedPins(0xFF), 0x00};
    // Port 0 at start, then what the firmware writes before it reads the line: all dark.
    const Bytes startUp{wiring.LedPins(0xFF), wiring.LedPins(0x00)};

    // The firmware with the buttons `pressed` held down, and COM1 open onto it.
    void Start(std::uint8_t pressed = 0x00)
    {
        board_.emplace(wiring.hex, wiring.ButtonPins(pressed), startLatches);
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

    // Waits until port 0's pins light the LEDs `lit` and no others.
    bool WaitForLit(std::uint8_t lit) const
    {
        return board_->waitForPort0(wiring.LedPins(lit), Promptly);
    }

    // The LEDs port 0's pins lit after the firmware started, in order.
    Bytes LitAfterStartUp() const
    {
        Bytes values = board_->port0Values();
        const auto firstWrite = values.begin() + std::ptrdiff_t(startUp.size());
        if (values.size() >= startUp.size() && Bytes(values.begin(), firstWrite) == startUp)
            values.erase(values.begin(), firstWrite);
        for (auto& value : values)
            value = wiring.LedPins(value); // its own inverse
        return values;
    }

    std::optional<Simulated8051> board_;
    PortModule port_{PORT_MODULE_PATH};
};

// Before any frame: every LED dark, and port 2's lines high, so they read the buttons.
TEST_P(Firmware, StartsDarkWithPort2Readable)
{
    Start();
    EXPECT_EQ(board_->port0Values(), startUp);
    EXPECT_EQ(board_->port2Latch(), 0xFF);
}

TEST_P(Firmware, EveryPort0ValueLightsItsLeds)
{
    Start();
    ASSERT_TRUE(WaitForLit(0x00));
    // 0 last, so that each value differs from the one before and shows as a change.
    for (int value = 1; value <= 256; ++value) {
        const auto v = std::uint8_t(value & 0xFF);
        const auto frame = SetPort0Frame(v);
        Send(Bytes(frame.begin(), frame.end()));
        ASSERT_TRUE(WaitForLit(v)) << "value " << int(v);
    }
    ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
    EXPECT_EQ(port_.READBYTE(), NoReply) << "a set frame has no reply";
}

void ExpectReply(PortModule& port, std::uint8_t pressed)
{
    const auto frame = ReadPort2Frame();
    for (const int byte : frame)
        ASSERT_EQ(port.SENDBYTE(byte), 1);
    EXPECT_EQ(port.READBYTE(), pressed);
}

// Line controls and the protocol's own bytes among the replies: all of them are data.
TEST_P(Firmware, QueryRepliesWithThePressedButtons)
{
    for (const std::uint8_t pressed : {0x00, 0xFF, 0xAA, 0x55, 0x0A, 0x0D, 0x18, 0x11, 0x13}) {
        SCOPED_TRACE(testing::Message() << "pressed " << int(pressed));
        port_.CLOSECOM();
        Start(pressed);
        ExpectReply(port_, pressed);
        ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
        EXPECT_EQ(port_.READBYTE(), NoReply) << "one reply per query";
    }
}

// The buttons pressed and let go while the board runs: each query reads them anew.
TEST_P(Firmware, QueryFollowsTheButtonsWhileRunning)
{
    Start(0x00);
    ExpectReply(port_, 0x00);
    for (const std::uint8_t pressed : {0xA5, 0x18}) {
        SCOPED_TRACE(testing::Message() << "pressed " << int(pressed));
        ASSERT_TRUE(board_->setPort2(wiring.ButtonPins(pressed)));
        ExpectReply(port_, pressed);
    }
}

// The frame reader's cases as bytes on the line, each on a freshly started board: what the LEDs
// then show and how many replies come back.
TEST_P(Firmware, ReadsEachFrameAndStaysInStep)
{
    constexpr std::uint8_t Inputs = 0x5A; // the buttons held down
    for (const framecases::Case& c : framecases::Cases()) {
        SCOPED_TRACE(c.name);
        port_.CLOSECOM();
        Start(Inputs);
        Send(c.in);
        for (int reply = 0; reply < c.Queries(); ++reply)
            EXPECT_EQ(port_.READBYTE(), Inputs);
        ASSERT_EQ(port_.TIMEOUT(kShortTimeoutMs), 1);
        EXPECT_EQ(port_.READBYTE(), NoReply) << "no other reply";
        const Bytes lit = c.Latched();
        if (!lit.empty())
            WaitForLit(lit.back());
        EXPECT_EQ(LitAfterStartUp(), lit);
    }
}

TEST_P(Firmware, LineClosedAndOpenedAgain)
{
    Start(0xC3);
    for (const std::uint8_t value : {0x81, 0x42, 0x24}) {
        SCOPED_TRACE(testing::Message() << "value " << int(value));
        const auto set = SetPort0Frame(value);
        Send(Bytes(set.begin(), set.end()));
        ASSERT_TRUE(WaitForLit(value));
        const auto query = ReadPort2Frame();
        Send(Bytes(query.begin(), query.end()));
        EXPECT_EQ(port_.READBYTE(), 0xC3);
        ASSERT_EQ(port_.CLOSECOM(), 1);
        ASSERT_EQ(port_.OPENCOM(Line), 1);
    }
}

std::string WiringName(const testing::TestParamInfo<Wiring>& info)
{
    return std::string(info.param.name) + (info.param.ledsActiveHigh ? "_LedsHigh" : "_LedsLow") +
           (info.param.buttonsActiveHigh ? "_ButtonsHigh" : "_ButtonsLow");
}

INSTANTIATE_TEST_SUITE_P(Wirings, Firmware, testing::ValuesIn(Wirings), WiringName);

} // namespace
