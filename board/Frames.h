// What the program says to the board. Both commands start with FrameStart; the second byte
// selects the operation. Each byte is sent by its own SENDBYTE call, in order. There is no
// length, checksum or acknowledgement.
//
//   set port 0:  AA 55 v   (v: the eight output lines; no reply)
//   read port 2: AA 58     (reply: one byte, the eight input lines)
//
// Bit n of a port value stands for line n of the port, bit 0 the least significant.
#pragma once

#include "portlib/Port.h"

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int FrameStart = 0xAA;
inline constexpr int SetPort0Command = 0x55;
inline constexpr int ReadPort2Command = 0x58;

// How long a query waits for the board's reply, in the port library's unit (milliseconds).
inline constexpr int ReadTimeoutMs = 100;
// No reply within the time-out: the port library's PORT_NO_BYTE, by the name the handlers use.
inline constexpr int NoReply = PORT_NO_BYTE;

inline constexpr int PortLineCount = 8;
using PortLines = std::array<bool, PortLineCount>;

constexpr std::array<int, 3> SetPort0Frame(std::uint8_t value)
{
    return {FrameStart, SetPort0Command, value};
}

constexpr std::array<int, 2> ReadPort2Frame()
{
    return {FrameStart, ReadPort2Command};
}

constexpr std::uint8_t PortValue(const PortLines& lines)
{
    std::uint8_t value = 0;
    for (std::size_t line = 0; line < lines.size(); ++line)
        if (lines[line])
            value |= std::uint8_t(1u << line);
    return value;
}

// Only the eight low bits of a reply carry lines.
constexpr PortLines LinesOf(int reply)
{
    PortLines lines{};
    for (std::size_t line = 0; line < lines.size(); ++line)
        lines[line] = (reply >> line) & 1;
    return lines;
}
