// HarnessWin.h - what the Windows harnesses of the contract share: where the test program lies,
// and a second program competing for the line.
#pragma once

#include "contract/PortContract.h"

#include <filesystem>
#include <string>

#include <windows.h>

inline std::filesystem::path programFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// The probe (OpenProbe.c) beside the test program loads the module afresh in a process of its
// own and tries to open `descriptor`; the process inherits this one's environment.
inline ProbeResult openInProbe(const char* descriptor)
{
    // Exit statuses of the probe program.
    constexpr DWORD kProbeRefused = 0;
    constexpr DWORD kProbeOpened = 1;
    constexpr DWORD kProbeLimitMs = 30000;

    const std::string probe = (programFolder() / PORT_PROBE_NAME).string();
    std::string commandLine =
        "\"" + probe + "\" \"" + portModulePath().string() + "\" \"" + descriptor + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(probe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return ProbeResult::Failed;
    DWORD status = MAXDWORD;
    if (WaitForSingleObject(process.hProcess, kProbeLimitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, MAXDWORD);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == kProbeOpened    ? ProbeResult::Opened
           : status == kProbeRefused ? ProbeResult::Refused
                                     : ProbeResult::Failed;
}
