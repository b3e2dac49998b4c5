// A virtual board on a real pseudo-terminal: the program opens DevicePath() as its serial
// device and talks to a BoardModel running on the board's own thread.
//
// The board keeps a descriptor of the terminal's device side open for its whole life, so the
// line does not hang up between the program's opens; HangUp() takes the line away.
#pragma once

#include "BoardModel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

namespace boardsim {

// How the board misbehaves, as real boards do.
struct Faults
{
    std::chrono::milliseconds replyDelay{0}; // a slow or busy board
    bool noReply = false;                    // switched off, or the wrong cable
    std::vector<std::uint8_t> noiseBeforeReply{};
};

class VirtualBoard
{
public:
    using Clock = std::chrono::steady_clock;

    // Creates the pseudo-terminal and starts the board. Throws std::system_error.
    explicit VirtualBoard(std::uint8_t inputs = 0);
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    const std::string& DevicePath() const { return devicePath_; }

    void SetInputs(std::uint8_t inputs);
    void SetFaults(const Faults& faults);
    // Puts bytes on the line now, outside any frame (noise, a reply nobody asked for).
    void Send(const std::vector<std::uint8_t>& bytes);
    // The line is gone: the program's side sees a hang-up.
    void HangUp();

    std::uint8_t Latch() const;
    BoardModel::Counters Count() const;
    std::vector<std::uint8_t> Received() const;
    std::size_t ReceivedCount() const;
    // The replies the board has put on the line so far, noise included.
    std::size_t Sent() const;

    // Waits until the condition on the board holds, at most the time given.
    bool WaitUntil(const std::function<bool(const VirtualBoard&)>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    bool WaitForReceived(std::size_t count,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

    // The device side's line settings, as the program last set them.
    bool LineSettings(termios& settings) const;

private:
    struct PendingReply
    {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void Run();
    void Take(const std::uint8_t* bytes, std::size_t count);
    void WriteLine(const std::vector<std::uint8_t>& bytes);
    void Notify();

    int master_ = -1;
    int device_ = -1; // held open so the line stays up between the program's opens
    int wake_[2] = {-1, -1};
    std::string devicePath_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    BoardModel model_;
    Faults faults_;
    std::vector<std::uint8_t> received_;
    std::vector<PendingReply> pending_;
    std::size_t sent_ = 0;
    bool stopping_ = false;
    bool hungUp_ = false;

    std::thread thread_;
};

} // namespace boardsim
