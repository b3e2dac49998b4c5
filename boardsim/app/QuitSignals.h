// What ends the board from outside, so it ends through its normal path (its line closed, its
// link removed): SIGINT, SIGTERM and SIGHUP on Linux (linux/QuitSignals_linux.cpp); Ctrl+C,
// Ctrl+Break and the console window closed on Windows (win32/QuitSignals_win.cpp). Create it
// before any thread starts: on Linux threads inherit the signal mask.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace boardsim {

class QuitSignals
{
public:
    // Throws std::system_error.
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Waits until a quit came (true) or the time passed (false); no bound: until one comes.
    // True as well when the system cannot wait for one any more.
    bool Wait(std::optional<std::chrono::milliseconds> bound) const;

private:
    std::intptr_t handle_ = -1; // a signalfd on Linux; on Windows the quit is the process's
};

} // namespace boardsim
