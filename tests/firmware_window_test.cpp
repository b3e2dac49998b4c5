// The real window through the real port library against the board's firmware on a simulated
// 8051, on the wiring it is built for: a ticked port-0 box lights its LED on the chip's port-0
// pins, and a query ticks the port-2 boxes of the buttons held down on its port-2 pins.
#include "GuiTest.h"
#include "Simulated8051.h"
#include "Unit1.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The simulator runs at half to one times real time on a busy machine.
constexpr auto Port0Bound = 10s;

// Port 0's pin levels that light the LEDs `lit`, and port 2's while the buttons `pressed` are
// held down.
std::uint8_t LedPins(std::uint8_t lit)
{
    return FIRMWARE_LEDS_ACTIVE_HIGH ? lit : std::uint8_t(~lit);
}
std::uint8_t ButtonPins(std::uint8_t pressed)
{
    return FIRMWARE_BUTTONS_ACTIVE_HIGH ? pressed : std::uint8_t(~pressed);
}

class FirmwareWindow : public WindowTest
{
protected:
    void SetUp() override
    {
        chip = std::make_unique<Simulated8051>(FIRMWARE_HEX, ButtonPins(0x00));
        ASSERT_TRUE(chip->running()) << chip->error();
        ::setenv("PORT_COM1", chip->com1().c_str(), 1);
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        WindowTest::TearDown(); // closes the line while the chip is still there
        chip.reset();
    }

    std::unique_ptr<Simulated8051> chip;
};

TEST_F(FirmwareWindow, BoxesLightTheLedsAndTheQueryShowsTheButtons)
{
    ASSERT_TRUE(ClickOpen().empty());
    ASSERT_EQ(form->B_open->Caption(), says::Open);
    EXPECT_EQ(chip->port0(), LedPins(0x00)) << "all dark before the first box";

    // Each box's click sends the whole value: the chip's LEDs follow the boxes.
    TCheckBox* port0[] = {form->CB_Port0_0, form->CB_Port0_1, form->CB_Port0_2, form->CB_Port0_3,
                          form->CB_Port0_4, form->CB_Port0_5, form->CB_Port0_6, form->CB_Port0_7};
    const int clicks[] = {0, 5, 7, 2, 0};
    const std::uint8_t shown[] = {0x01, 0x21, 0xA1, 0xA5, 0xA4};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(ClickAnswering(port0[clicks[step]]).empty());
        EXPECT_EQ(form->E_port0->Text(), IntToStr(shown[step]));
        EXPECT_TRUE(chip->waitForPort0(LedPins(shown[step]), Port0Bound))
            << "port 0's pins show " << int(chip->port0().value_or(0));
    }

    // The push buttons held down on the chip's port-2 pins, into the eight boxes, whatever
    // they showed; none held down first.
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x00);
    for (const std::uint8_t pressed : {std::uint8_t(0x5A), std::uint8_t(0x81)}) {
        SCOPED_TRACE(int(pressed));
        ASSERT_TRUE(chip->setPort2(ButtonPins(pressed))) << chip->error();
        EXPECT_TRUE(Query().empty());
        EXPECT_EQ(Port2Shown(), pressed);
    }
    EXPECT_EQ(chip->port0(), LedPins(0xA4)); // the queries left the LEDs alone
}

} // namespace
