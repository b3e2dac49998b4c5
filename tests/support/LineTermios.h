// LineTermios.h - a line's speed and framing in termios terms (POSIX only), for the far ends of
// the port library's tests to set, try and read back a line in the descriptor's own terms.
#pragma once

#include <optional>

#include <termios.h>

struct LineSpeed
{
    int baud;
    speed_t code;
};

// TODO(baud list): the rates are the library's own list (OPENCOM in Port.h); take them from it
// once the library offers them, and keep only the termios codes here.
inline constexpr LineSpeed kLineSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The control bits that make up the framing: data bits, parity and stop bits.
inline constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CSTOPB;

inline std::optional<speed_t> speedCode(int baud)
{
    for (const LineSpeed& speed : kLineSpeeds)
        if (speed.baud == baud)
            return speed.code;
    return std::nullopt;
}

// The rate of a speed code; 0 for one not in the list.
inline int baudOf(speed_t code)
{
    for (const LineSpeed& speed : kLineSpeeds)
        if (speed.code == code)
            return speed.baud;
    return 0;
}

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
