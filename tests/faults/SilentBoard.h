// A board on a pseudo-terminal that reads the line only when the test says so, for the faults
// where the far end stops listening.
#pragma once

#include "PseudoTerminal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal whose board end the test reads only when it chooses to.
class SilentBoard
{
public:
    SilentBoard()
    {
        const auto ends = openPseudoTerminal(O_NONBLOCK);
        if (!ends)
            return;
        master_ = ends->master;
        device_ = ends->device;
        // Raw, so what the module's end holds is exactly what was sent.
        held_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (held_ < 0 || tcgetattr(held_, &raw) != 0)
            return;
        cfmakeraw(&raw);
        usable_ = tcsetattr(held_, TCSANOW, &raw) == 0;
    }
    SilentBoard(const SilentBoard&) = delete;
    SilentBoard& operator=(const SilentBoard&) = delete;
    ~SilentBoard()
    {
        if (held_ >= 0)
            close(held_);
        if (master_ >= 0)
            close(master_);
    }

    bool usable() const { return usable_; }
    const std::string& device() const { return device_; }
    termios settings() const
    {
        termios now{};
        tcgetattr(held_, &now);
        return now;
    }

    // Fills the line towards the board until it takes no more, as output from earlier would;
    // returns how many bytes that took. The terminal keeps moving bytes along its buffers for
    // a moment after a write is refused, so the line counts as full only once it stays so.
    std::size_t fill()
    {
        const int side = open(device_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (side < 0)
            return 0;
        std::size_t filled = 0;
        const std::vector<std::uint8_t> chunk(4096, 0x00);
        for (;;) {
            const ssize_t written = write(side, chunk.data(), chunk.size());
            if (written > 0) {
                filled += std::size_t(written);
                continue;
            }
            pollfd room{side, POLLOUT, 0};
            if (poll(&room, 1, kStaysFullMs) != 1)
                break;
        }
        close(side);
        return filled;
    }

    // Everything that reached the board so far, read until the line stays quiet a moment.
    std::vector<std::uint8_t> drain()
    {
        std::vector<std::uint8_t> got;
        for (;;) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, 200) <= 0)
                return got;
            std::uint8_t chunk[4096];
            const ssize_t count = read(master_, chunk, sizeof chunk);
            if (count <= 0)
                return got;
            got.insert(got.end(), chunk, chunk + count);
        }
    }

private:
    static constexpr int kStaysFullMs = 200;

    int master_ = -1;
    int held_ = -1;
    std::string device_;
    bool usable_ = false;
};
