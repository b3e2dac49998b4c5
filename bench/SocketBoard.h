// The fastest board we can put behind a socket on 127.0.0.1, so that what a benchmark times is
// the program's side of a line on the network and not the board's: as PtyBoard, one thread
// blocked in recv() that answers at once, with the board's own frame reader (BoardModel). It
// serves one connection at a time, as ser2net does, and takes the next when one ends.
#pragma once

#include "BoardModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class SocketBoard
{
public:
    // Listens on a free port of 127.0.0.1 and starts the board. Throws std::system_error.
    explicit SocketBoard(std::uint8_t inputs = 0);
    ~SocketBoard();
    SocketBoard(const SocketBoard&) = delete;
    SocketBoard& operator=(const SocketBoard&) = delete;

    std::uint16_t Port() const { return port_; }
    // socket://127.0.0.1:PORT, as PORT_COMn names it.
    std::string Name() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    std::uint64_t SetFrames() const { return setFrames_.load(); }
    bool WaitForSetFrames(std::uint64_t count,
                          std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    void Run();
    void Serve(int connection);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connection_{-1};
    boardsim::BoardModel model_; // the board thread's alone
    std::atomic<std::uint64_t> setFrames_{0};
    std::atomic<bool> stopping_{false};

    std::atomic<int> waiters_{0};
    std::mutex mutex_;
    std::condition_variable changed_;

    std::thread thread_;
};

} // namespace bench
