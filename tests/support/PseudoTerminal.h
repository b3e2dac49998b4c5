// PseudoTerminal.h - a new pseudo-terminal for a test to put a line on (POSIX only).
#pragma once

#include <optional>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

struct PseudoTerminalEnds
{
    int master = -1;    // the far end, which the test plays
    std::string device; // the device side's path, which the port library opens
};

// A new pseudo-terminal's master, opened with O_RDWR | O_NOCTTY | O_CLOEXEC and `extraFlags`,
// and its device side's path; nothing, with nothing left open, when none can be had.
inline std::optional<PseudoTerminalEnds> openPseudoTerminal(int extraFlags = 0)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (master < 0)
        return std::nullopt;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return std::nullopt;
    }
    return PseudoTerminalEnds{master, name};
}
