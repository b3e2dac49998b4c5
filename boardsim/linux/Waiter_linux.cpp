/*
 * Sleeps in poll() on a line and on a pipe whose bytes are commands; Wait() leaves them unread, so
 * until TakeCommands() drains the pipe each further wait returns at once.
 */
#include "Waiter.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace boardsim {

Waiter::Waiter()
{
    int ends[2];
    // Non-blocking, so that TakeCommands() stops at an empty pipe and Wake() does not block on a
    // full one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    receiving_ = ends[0];
    sending_ = ends[1];
}

Waiter::~Waiter()
{
    ::close(receiving_);
    ::close(sending_);
}

void Waiter::Wake(char command)
{
    (void)!::write(sending_, &command, 1);
}

Waiter::Ready Waiter::Wait(LineHandle line, int timeoutMs)
{
    pollfd fds[2] = {{receiving_, POLLIN, 0}, {line, POLLIN, 0}};
    const int ready = ::poll(fds, line != NoLineHandle ? 2 : 1, timeoutMs);
    // A signal is no failure: both values are false then, as on a timeout.
    if (ready < 0)
        return {errno != EINTR, false};
    // A hang-up or an error counts as ready too: Read() finds out what it means.
    return {false, line != NoLineHandle && fds[1].revents != 0};
}

std::string Waiter::TakeCommands()
{
    std::string commands;
    char chunk[16];
    ssize_t count;
    while ((count = ::read(receiving_, chunk, sizeof chunk)) > 0)
        commands.append(chunk, std::size_t(count));
    return commands;
}

void Waiter::WaitWritable(LineHandle line, int timeoutMs)
{
    pollfd out{line, POLLOUT, 0};
    ::poll(&out, 1, timeoutMs);
}

} // namespace boardsim
