// Speeds_linux.h - the descriptor's baud rates as Linux termios speed codes (460800 and 921600
// are Linux's own).
//
// Shared by the Linux backend and the tests' far ends, which set and read back lines in the
// descriptor's terms.
#pragma once

#include "LineDescriptor.h"

#include <algorithm>
#include <array>
#include <optional>

#include <termios.h>

namespace portlib {

struct Speed
{
    int baud;
    speed_t code;
};

// Each rate with its termios code, named once by the macro so the two cannot disagree.
#define PORT_SPEED(rate)                                                                           \
    Speed                                                                                          \
    {                                                                                              \
        rate, B##rate                                                                              \
    }
inline constexpr std::array kSpeeds = {
    PORT_SPEED(110),    PORT_SPEED(300),    PORT_SPEED(600),    PORT_SPEED(1200),
    PORT_SPEED(2400),   PORT_SPEED(4800),   PORT_SPEED(9600),   PORT_SPEED(19200),
    PORT_SPEED(38400),  PORT_SPEED(57600),  PORT_SPEED(115200), PORT_SPEED(230400),
    PORT_SPEED(460800), PORT_SPEED(921600),
};
#undef PORT_SPEED
static_assert(std::ranges::equal(kSpeeds, kBaudRates, {}, &Speed::baud),
              "every rate a descriptor may name needs its termios code, and no other");

// The termios code of a rate; nothing for a rate no descriptor may name.
inline std::optional<speed_t> speedCode(int baud)
{
    const auto* speed = std::ranges::find(kSpeeds, baud, &Speed::baud);
    if (speed == kSpeeds.end())
        return std::nullopt;
    return speed->code;
}

// The rate of a termios code; 0 for one not in the list.
inline int baudOf(speed_t code)
{
    const auto* speed = std::ranges::find(kSpeeds, code, &Speed::code);
    return speed == kSpeeds.end() ? 0 : speed->baud;
}

} // namespace portlib
