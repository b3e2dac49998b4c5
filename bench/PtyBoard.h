// The fastest board we can put on a pseudo-terminal, so that what a benchmark times is the
// program's side of the line and not the board's.
//
// One thread blocks in read() on the terminal's far end and answers at once; it takes the
// frames with the board's own frame reader (BoardModel). There is no lock, queue, event log
// or poll() on its path: counters and the arrival time of the last frame are atomics that a
// waiter reads, and a waiter is woken only when one is waiting.
#pragma once

#include "BoardModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class PtyBoard
{
public:
    using Clock = std::chrono::steady_clock;

    // Opens a new pseudo-terminal and starts the board. Throws std::system_error.
    explicit PtyBoard(std::uint8_t inputs = 0);
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    // The terminal's device side: the program opens this as its serial line.
    const std::string& DevicePath() const { return devicePath_; }

    void SetInputs(std::uint8_t inputs) { inputs_.store(inputs); }
    std::uint64_t SetFrames() const { return setFrames_.load(); }
    std::uint64_t Queries() const { return queries_.load(); }
    std::uint8_t Latch() const { return latch_.load(); }
    // When the read that completed the last set-port-0 frame returned.
    Clock::time_point LastFrameAt() const
    {
        return Clock::time_point(Clock::duration(lastFrameAt_.load()));
    }

    // Waits until the condition holds, at most `bound`; true when it does.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);
    bool WaitForSetFrames(std::uint64_t count,
                          std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    void Run();
    void Changed();

    int line_ = -1;   // the board's end (the terminal's master side)
    int device_ = -1; // held open so the line stays up between the program's opens
    std::string devicePath_;

    boardsim::BoardModel model_; // the board thread's alone
    std::atomic<std::uint8_t> inputs_;
    std::atomic<std::uint8_t> latch_{0};
    std::atomic<std::uint64_t> setFrames_{0};
    std::atomic<std::uint64_t> queries_{0};
    std::atomic<Clock::rep> lastFrameAt_{0};
    std::atomic<bool> stopping_{false};

    std::atomic<int> waiters_{0};
    std::mutex mutex_;
    std::condition_variable changed_;

    std::thread thread_;
};

} // namespace bench
