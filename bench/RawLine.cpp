/*
 * Sends and receives single bytes on a raw, non-blocking serial line. Since the descriptor never
 * blocks, waiting is done in poll(): Send waits there for room and Read for input, each with a
 * limit. The descriptor belongs to the object from the constructor to the destructor.
 */
#include "RawLine.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int SendLimitMs = 250;

} // namespace

RawLine::RawLine(const std::string& device)
{
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (fd_ < 0 || ::tcgetattr(fd_, &raw) != 0) {
        // Kept because close() may overwrite errno.
        const int error = errno;
        if (fd_ >= 0)
            ::close(fd_);
        throw std::system_error(error, std::generic_category(), "open " + device);
    }
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    // With VMIN at 1, a read on the empty line fails with EAGAIN, the sign by which ReadAwayInput
    // knows it is done.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0 || ::tcflush(fd_, TCIFLUSH) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "set up " + device);
    }
}

RawLine::~RawLine()
{
    ::close(fd_);
}

bool RawLine::Send(std::uint8_t byte)
{
    for (;;) {
        if (::write(fd_, &byte, 1) == 1)
            return true;
        if (errno != EAGAIN && errno != EINTR)
            return false;
        // The limit applies to each wait for room, not to the call as a whole.
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, SendLimitMs) != 1)
            return false;
    }
}

bool RawLine::WaitForInput(int timeoutMs)
{
    pollfd watch{fd_, POLLIN, 0};
    // A hang-up alone also wakes poll(), so POLLIN is checked as well.
    return ::poll(&watch, 1, timeoutMs) == 1 && (watch.revents & POLLIN);
}

int RawLine::Read(int timeoutMs)
{
    unsigned char byte = 0;
    if (!WaitForInput(timeoutMs) || ::read(fd_, &byte, 1) != 1)
        return -1;
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for -1.
    return byte;
}

bool RawLine::DiscardInput()
{
    return ::tcflush(fd_, TCIFLUSH) == 0;
}

bool RawLine::ReadAwayInput()
{
    unsigned char scratch[256];
    for (;;) {
        const ssize_t got = ::read(fd_, scratch, sizeof scratch);
        if (got > 0)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

bool RawLine::InputPending()
{
    return WaitForInput(0);
}

} // namespace bench
