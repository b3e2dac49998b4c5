// QueryAnswerer.h - the board's side of the port-2 query at a line's far end (a pseudo-terminal's
// master or a connected socket), on a thread of its own: the answer goes out only once the whole
// query is in. Stopped through a pipe, so teardown never waits on the line.
#pragma once

#include "Frames.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

class QueryAnswerer
{
public:
    QueryAnswerer() = default;
    QueryAnswerer(const QueryAnswerer&) = delete;
    QueryAnswerer& operator=(const QueryAnswerer&) = delete;
    ~QueryAnswerer() { stop(); }

    // Answers each query read on `fd` with `inputs` until stopped; false when no pipe was had.
    bool start(int fd, std::uint8_t inputs)
    {
        stop();
        if (pipe2(stop_, O_CLOEXEC) != 0)
            return false;
        thread_ = std::thread([this, fd, inputs] { answer(fd, inputs); });
        return true;
    }

    void stop()
    {
        if (thread_.joinable()) {
            const char stop = 0;
            if (write(stop_[1], &stop, 1) == 1)
                thread_.join();
            else
                thread_.detach(); // cannot happen with a fresh pipe; never block teardown
        }
        for (int& end : stop_) {
            if (end >= 0)
                close(end);
            end = -1;
        }
    }

    // The descriptors it holds itself, for a harness that counts the process's.
    int ownDescriptors() const { return (stop_[0] >= 0) + (stop_[1] >= 0); }

private:
    void answer(int fd, std::uint8_t inputs)
    {
        struct stat status
        {};
        // A peer gone from a socket must fail the write, not raise SIGPIPE in the test.
        const bool socket = fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
        const auto query = ReadPort2Frame();
        std::vector<std::uint8_t> recent;
        for (;;) {
            pollfd watch[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(watch, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watch[1].revents != 0)
                return;
            std::uint8_t byte = 0;
            if (read(fd, &byte, 1) != 1)
                return;
            recent.push_back(byte);
            if (recent.size() > query.size())
                recent.erase(recent.begin());
            if (std::equal(query.begin(), query.end(), recent.begin(), recent.end())) {
                recent.clear();
                const ssize_t sent =
                    socket ? send(fd, &inputs, 1, MSG_NOSIGNAL) : write(fd, &inputs, 1);
                if (sent != 1)
                    return;
            }
        }
    }

    std::thread thread_;
    int stop_[2] = {-1, -1};
};
