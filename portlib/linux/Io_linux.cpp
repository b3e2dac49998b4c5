/*
 * Turns errno values into failures and bounds how long a descriptor may hold its caller. A
 * deadline is fixed once as an end time, and each retry works out what is left of it. Writing
 * tries first and waits only when nothing was taken, so the descriptor must be non-blocking for
 * the bound to hold.
 */
#include "Io_linux.h"

#include <climits>

#include <poll.h>
#include <time.h>

namespace portlib::backend {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The one place an errno value gets a meaning.
constexpr Meaning kMeanings[] = {
    {ErrorKind::Interrupted, {EINTR}},
    {ErrorKind::WouldBlock, {EAGAIN, EWOULDBLOCK, EINPROGRESS}},
    {ErrorKind::NotFound, {ENOENT, ENOTDIR}},
    {ErrorKind::Denied, {EACCES, EPERM, EROFS}},
    {ErrorKind::Busy, {EBUSY}},
    {ErrorKind::NotAPort, {ENOTTY}},
    {ErrorKind::Gone, {EIO, ENXIO, ENODEV, EBADF, EPIPE, ECONNRESET, ECONNABORTED}},
    {ErrorKind::Refused, {EINVAL}},
    {ErrorKind::TimedOut, {ETIMEDOUT}},
    {ErrorKind::ConnectionRefused, {ECONNREFUSED}},
    {ErrorKind::Unreachable, {EHOSTUNREACH, ENETUNREACH, ENETDOWN, EADDRNOTAVAIL}},
};

std::int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

} // namespace

ErrorKind errorKind(int code)
{
    return meaningOf(static_cast<SystemError>(code), kMeanings);
}

Failure fail(const char* call, int code)
{
    return {errorKind(code), static_cast<SystemError>(code), call};
}

// Widened before multiplying: 3000 ms is 3,000,000,000 ns, more than a 32-bit int holds.
Deadline::Deadline(int milliseconds)
    : end_(monotonicNanos() + static_cast<std::int64_t>(milliseconds) * kNanosPerMilli)
{}

int Deadline::remainingMs() const
{
    const std::int64_t left = end_ - monotonicNanos();
    if (left <= 0)
        return 0;
    // With 1.2 ms left this gives 2; rounding down would end in zero-length polls that spin until
    // the deadline.
    const std::int64_t ms = (left + kNanosPerMilli - 1) / kNanosPerMilli;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Status waitFor(int fd, short events, const Deadline& deadline, const char* waiting)
{
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, deadline.remainingMs());
        if (ready > 0) {
            // A socket whose peer sent its last bytes and closed shows both: the bytes first.
            if ((events & POLLIN) && (watch.revents & POLLIN))
                return {};
            // EIO stands for whatever happened to the descriptor; a caller that needs a socket's
            // own error, as connectTo does, must fetch SO_ERROR itself.
            if (watch.revents & (POLLERR | POLLHUP | POLLNVAL))
                return fail(waiting, EIO);
            return {};
        }
        if (ready == 0) {
            // Even a deadline already past gets one poll, so a descriptor that is ready still
            // succeeds.
            if (deadline.remainingMs() == 0)
                return fail(waiting, ETIMEDOUT);
            continue;
        }
        if (errorKind(errno) != ErrorKind::Interrupted)
            return fail("poll");
    }
}

Status writeAll(int fd, const unsigned char* data, std::size_t size, const Deadline& deadline,
                Writer writer, const char* call)
{
    while (size > 0) {
        const ssize_t written = writer(fd, data, size);
        // A partial write moves both data and size, so a retry never sends a byte twice.
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0) {
            const ErrorKind kind = errorKind(errno);
            if (kind == ErrorKind::Interrupted)
                continue;
            if (kind != ErrorKind::WouldBlock)
                return fail(call);
        }
        // Reached when the queue is full or the writer took 0 bytes; on a time-out, bytes accepted
        // earlier stay sent.
        if (const Status ready = waitFor(fd, POLLOUT, deadline, call); !ready.ok())
            return ready;
    }
    return {};
}

} // namespace portlib::backend
