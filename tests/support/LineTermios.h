// LineTermios.h - a line's speed and framing in termios terms (POSIX only), for the far ends of
// the port library's tests to set, try and read back a line in the descriptor's own terms.
#pragma once

#include "linux/Speeds_linux.h"

#include <optional>

#include <termios.h>

using portlib::baudOf;
using portlib::speedCode;

// The control bits that make up the framing: data bits, parity and stop bits.
inline constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CSTOPB;

// The framing bits for 5 to 8 data bits, parity N, E or O, and 1 or 2 stop bits; nothing for
// anything else.
inline std::optional<tcflag_t> framingBits(int dataBits, char parity, int stopBits)
{
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2) ||
        (parity != 'N' && parity != 'E' && parity != 'O'))
        return std::nullopt;
    return kSizes[dataBits - 5] | (stopBits == 2 ? CSTOPB : 0) | (parity == 'N' ? 0 : PARENB) |
           (parity == 'O' ? PARODD : 0);
}

inline int dataBitsOf(tcflag_t cflag)
{
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    for (int bits = 5; bits <= 8; ++bits)
        if ((cflag & CSIZE) == kSizes[bits - 5])
            return bits;
    return 0;
}

// Whether the terminal `fd` keeps this speed and framing when set: true or false, and nothing
// when its settings cannot be read. Leaves the settings as they were.
inline std::optional<bool> lineTakes(int fd, speed_t speed, tcflag_t framing)
{
    termios before{};
    if (tcgetattr(fd, &before) != 0)
        return std::nullopt;
    termios trial = before;
    trial.c_cflag = (trial.c_cflag & ~kFramingBits) | framing;
    cfsetispeed(&trial, speed);
    cfsetospeed(&trial, speed);
    if (tcsetattr(fd, TCSANOW, &trial) != 0)
        return false;
    termios kept{};
    const bool read = tcgetattr(fd, &kept) == 0;
    tcsetattr(fd, TCSANOW, &before);
    if (!read)
        return std::nullopt;
    return (kept.c_cflag & kFramingBits) == framing && cfgetispeed(&kept) == speed &&
           cfgetospeed(&kept) == speed;
}
