// ProcessStats.h - what this process holds and uses, read from /proc (Linux only): the tests
// that prove the port library leaves nothing behind and burns nothing while idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <time.h>

// How many descriptors this process has open.
inline int openDescriptorCount()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// This process's descriptors on `device`.
inline std::vector<int> descriptorsOn(const std::string& device)
{
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == device)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// A field of /proc/self/status in kB, such as VmRSS or VmHWM; -1 when there is none.
inline long statusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Processor time this process has used, in microseconds.
inline std::int64_t cpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}
