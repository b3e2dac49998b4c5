// LineReport.h - a line's termios settings as one line of text (POSIX only), the form in which
// the far ends of the port library's tests report them, on this machine and across to Wine:
//   speed=B data=D parity=N|E|O stop=S, then name=0|1 for each flag in kReportedFlags, then
//   termios=IFLAG,OFLAG,CFLAG,LFLAG,ISPEED,OSPEED,CC... in hex, so that any change shows.
#pragma once

#include "LineTermios.h"

#include <cstdio>
#include <string>

#include <termios.h>

struct ReportedFlag
{
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
};

// What makes a line raw and free of flow and modem control, as the port library promises.
inline constexpr ReportedFlag kReportedFlags[] = {
    {"crtscts", &termios::c_cflag, CRTSCTS}, {"ixon", &termios::c_iflag, IXON},
    {"ixoff", &termios::c_iflag, IXOFF},     {"icrnl", &termios::c_iflag, ICRNL},
    {"inlcr", &termios::c_iflag, INLCR},     {"igncr", &termios::c_iflag, IGNCR},
    {"istrip", &termios::c_iflag, ISTRIP},   {"opost", &termios::c_oflag, OPOST},
    {"icanon", &termios::c_lflag, ICANON},   {"echo", &termios::c_lflag, ECHO},
    {"isig", &termios::c_lflag, ISIG},       {"iexten", &termios::c_lflag, IEXTEN},
    {"clocal", &termios::c_cflag, CLOCAL},   {"cread", &termios::c_cflag, CREAD},
};

inline std::string lineReport(const termios& t)
{
    const char parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    std::string report = "speed=" + std::to_string(baudOf(cfgetospeed(&t))) +
                         " data=" + std::to_string(dataBitsOf(t.c_cflag)) + " parity=" + parity +
                         " stop=" + ((t.c_cflag & CSTOPB) ? "2" : "1");
    for (const ReportedFlag& flag : kReportedFlags)
        report += std::string(" ") + flag.name + (((t.*flag.field) & flag.bit) != 0 ? "=1" : "=0");

    char number[16];
    std::snprintf(number, sizeof number, "%x,%x,%x,%x", unsigned(t.c_iflag), unsigned(t.c_oflag),
                  unsigned(t.c_cflag), unsigned(t.c_lflag));
    report += std::string(" termios=") + number;
    std::snprintf(number, sizeof number, ",%x,%x", unsigned(cfgetispeed(&t)),
                  unsigned(cfgetospeed(&t)));
    report += number;
    for (const cc_t c : t.c_cc) {
        std::snprintf(number, sizeof number, ",%x", unsigned(c));
        report += number;
    }
    return report;
}
