// LineDescriptor.h - reading "COMn:baud,parity,data,stop" into its parts.
//
// Shared by every platform backend and by tests; a pure function of its input. The accepted
// forms are the ones OPENCOM documents in Port.h.
#pragma once

#include "portlib/Port.h"

#include <array>
#include <optional>

namespace portlib {

// The rates of PORT_BAUD_RATES, ascending, for C++ code.
inline constexpr std::array kBaudRates = {PORT_BAUD_RATES};

enum class Parity
{
    None,
    Even,
    Odd
};

struct LineDescriptor
{
    int port = 0; // n of COMn, 1..256
    int baud = 0; // bits per second, one of kBaudRates
    Parity parity = Parity::None;
    int dataBits = 0; // 5..8
    int stopBits = 0; // 1 or 2

    friend bool operator==(const LineDescriptor&, const LineDescriptor&) = default;
};

// The parts of `text`, or nothing when `text` is NULL, malformed, or has no terminating NUL
// within its first PORT_DESCRIPTOR_MAX bytes (no byte past those is read).
std::optional<LineDescriptor> parseLineDescriptor(const char* text);

} // namespace portlib
