// Io_linux.h - what every kind of line on Linux shares: the one table that gives an errno value
// its meaning, a deadline on the monotonic clock, and the bounded waits and writes on a
// non-blocking descriptor that ride out signals.
#pragma once

#include "Backend.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace portlib::backend {

ErrorKind errorKind(int code);
Failure fail(const char* call, int code = errno);

class Deadline
{
public:
    explicit Deadline(int milliseconds);
    // Rounded up, so a wait for this long never ends before the deadline.
    int remainingMs() const;

private:
    std::int64_t end_;
};

// Waits until `events` is possible on `fd` or the deadline passes, which fails `waiting` with a
// time-out. Input still there after a hang-up counts as input: it is read before the hang-up
// is seen. A signal only costs a recomputation of the time left.
Status waitFor(int fd, short events, const Deadline& deadline, const char* waiting);

// How bytes are handed to the descriptor: write(2), or send(2) with the flags a socket needs.
using Writer = ssize_t (*)(int fd, const void* data, std::size_t size);

// The one place bytes go to a line: rides out signals, a full output queue and partial writes,
// but gives up at the deadline so a stuck line cannot hold the caller.
Status writeAll(int fd, const unsigned char* data, std::size_t size, const Deadline& deadline,
                Writer writer, const char* call);

} // namespace portlib::backend
