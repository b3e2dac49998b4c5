// DeviceServer.h - the board's line on the network, for the Windows tests of a line named
// socket://127.0.0.1:PORT: a listener on loopback whose connections, one at a time, are bridged
// to the program's side of the board's pseudo-terminal, as ser2net in raw mode bridges a
// serial port. The bridge runs on a thread of its own, so the board server's commands, which
// wait, never hold the bytes up.
//
// The line behind it is the server's to set: raw, 9600 8N1, whatever the program asks. A second
// connection waits unanswered in the listener's queue until the first has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

class DeviceServer
{
public:
    // Listens on 127.0.0.1, on a port of its own. Throws std::runtime_error.
    DeviceServer();
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    int port() const { return port_; }

    // Bridges connections to `line` (the program's side of the pseudo-terminal, which it sets)
    // from now on, until stop().
    void start(int line);
    // Ends the connection, as a device server going away does, and stops bridging.
    void stop();

    // The far end stops taking bytes from the connection, or takes them again, first dropping
    // `skipped` of them (what filled the connection while it was held).
    void holdInput(bool hold, std::size_t skipped);

    // Whether every byte the board put on the line (`boardSent` all told since start) has
    // reached the program's end of the connection, and at least one did; waits at most `ms`.
    bool delivered(std::size_t boardSent, int ms) const;

    // How many connections to the listener the program's side holds: connected, connecting or
    // closed by this end but not yet by the program.
    int openers() const;

private:
    void run(int line);
    void wake() const;

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    int connection_ = -1;
    bool held_ = false;
    std::size_t toSkip_ = 0;
    std::size_t forwarded_ = 0; // from the line to the connection, since start
};
