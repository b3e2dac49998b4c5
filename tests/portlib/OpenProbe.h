// OpenProbe.h - the probe program (tests/support/OpenProbe.c) run by a Linux harness: a fresh
// process loads the module and tries to open a line.
#pragma once

#include "contract/PortContract.h"

#include <cerrno>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

inline ProbeResult openInAFreshProcess(const char* descriptor)
{
    // Exit statuses of the probe program.
    constexpr int kProbeRefused = 0;
    constexpr int kProbeOpened = 1;

    const std::string module = portModulePath().string();
    char* const argv[] = {const_cast<char*>(PORT_PROBE_PATH), const_cast<char*>(module.c_str()),
                          const_cast<char*>(descriptor), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, PORT_PROBE_PATH, nullptr, nullptr, argv, environ) != 0)
        return ProbeResult::Failed;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ProbeResult::Failed;
    }
    if (!WIFEXITED(status))
        return ProbeResult::Failed;
    return WEXITSTATUS(status) == kProbeOpened    ? ProbeResult::Opened
           : WEXITSTATUS(status) == kProbeRefused ? ProbeResult::Refused
                                                  : ProbeResult::Failed;
}
