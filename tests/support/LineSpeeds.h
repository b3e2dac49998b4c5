// LineSpeeds.h - the rates a line descriptor may name, as termios speed codes (POSIX only), for
// the far ends of the port library's tests to set and read back a line in bits per second.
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
