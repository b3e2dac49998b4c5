// Port_posix.cpp - the port library on a POSIX terminal device.

#include "portlib/Port.h"

#include "LineDescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using portlib::LineDescriptor;
using portlib::Parity;

constexpr int kNoFd = -1;
constexpr int kNoByte = -1;
constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr const char* kDeviceVariablePrefix = "PORT_COM";
constexpr const char* kDefaultDevicePrefix = "/dev/ttyS";

// What went wrong, as far as a caller can act on it.
enum class ErrorKind
{
    None,
    // Interrupted by a signal: try again at once.
    Interrupted,
    // Not possible now: wait, then try again. From flock: another opener holds the line.
    WouldBlock,
    NotFound,
    Denied,
    // Held exclusively by another opener.
    Busy,
    NotTerminal,
    // The device went away or hung up.
    Gone,
    // The device refused the request, or the settings did not take.
    Invalid,
    TimedOut,
    Other
};

// The one place an errno value gets a meaning.
ErrorKind errorKind(int code)
{
    switch (code) {
    case 0:
        return ErrorKind::None;
    case EINTR:
        return ErrorKind::Interrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return ErrorKind::WouldBlock;
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::Denied;
    case EBUSY:
        return ErrorKind::Busy;
    case ENOTTY:
        return ErrorKind::NotTerminal;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
        return ErrorKind::Gone;
    case EINVAL:
        return ErrorKind::Invalid;
    case ETIMEDOUT:
        return ErrorKind::TimedOut;
    default:
        return ErrorKind::Other;
    }
}

// Why the last operation failed, for whoever debugs a 0 or -1.
struct LastError
{
    const char* call = nullptr;
    int code = 0;
    ErrorKind kind = ErrorKind::None;
};
LastError lastError;

// Records the failing call and its cause; returns false so call sites can `return fail(...)`.
bool fail(const char* call, int code = errno)
{
    lastError = {call, code, errorKind(code)};
    return false;
}

struct Line
{
    int fd = kNoFd;
    termios saved{}; // what the device had before we set it
};
Line line;
int readTimeoutMs = PORT_DEFAULT_TIMEOUT_MS;

std::int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

class Deadline
{
public:
    explicit Deadline(int milliseconds)
        : end_(monotonicNanos() + static_cast<std::int64_t>(milliseconds) * kNanosPerMilli)
    {}

    // Rounded up, so a wait for this long never ends before the deadline.
    int remainingMs() const
    {
        const std::int64_t left = end_ - monotonicNanos();
        if (left <= 0)
            return 0;
        const std::int64_t ms = (left + kNanosPerMilli - 1) / kNanosPerMilli;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

private:
    std::int64_t end_;
};

enum class Wait
{
    Ready,
    TimedOut,
    Failed
};

// Waits until `events` is possible on `fd` or the deadline passes; a signal only costs a
// recomputation of the time left.
Wait waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, deadline.remainingMs());
        if (ready > 0) {
            if (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                fail("poll", EIO);
                return Wait::Failed;
            }
            return Wait::Ready;
        }
        if (ready == 0) {
            if (deadline.remainingMs() == 0)
                return Wait::TimedOut;
            continue;
        }
        if (errorKind(errno) != ErrorKind::Interrupted) {
            fail("poll");
            return Wait::Failed;
        }
    }
}

// The one place bytes go to the device: rides out signals, a full output queue and partial
// writes, but gives up at the deadline so a stuck line cannot hold the caller. Terminals never
// raise SIGPIPE, and only terminals are ever opened.
bool writeAll(int fd, const unsigned char* data, std::size_t size, const Deadline& deadline)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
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
                return fail("write");
        }
        switch (waitFor(fd, POLLOUT, deadline)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            return fail("write", ETIMEDOUT);
        case Wait::Failed:
            return false;
        }
    }
    return true;
}

// Reads before waiting, so a byte already there comes back even with no time left.
int readByte(int fd, const Deadline& deadline)
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1)
            return byte;
        if (got == 0) {
            // With VMIN 1 an empty read is end of file: the other end hung up.
            fail("read", EIO);
            return kNoByte;
        }
        const ErrorKind kind = errorKind(errno);
        if (kind == ErrorKind::Interrupted)
            continue;
        if (kind != ErrorKind::WouldBlock) {
            fail("read");
            return kNoByte;
        }
        if (waitFor(fd, POLLIN, deadline) != Wait::Ready)
            return kNoByte;
    }
}

// The device for COMn: PORT_COMn when set, else the n-th built-in serial port.
std::string devicePath(int port)
{
    const std::string variable = kDeviceVariablePrefix + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    if (named != nullptr && *named != '\0')
        return named;
    return kDefaultDevicePrefix + std::to_string(port - 1);
}

struct Speed
{
    int baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedFor(int baud, speed_t& code)
{
    for (const Speed& speed : kSpeeds) {
        if (speed.baud == baud) {
            code = speed.code;
            return true;
        }
    }
    return false;
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// The bits this library decides; everything else on the device is left as it was.
constexpr tcflag_t kInputBits = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                ICRNL | IUCLC | IXON | IXANY | IXOFF;
constexpr tcflag_t kOutputBits = OPOST;
constexpr tcflag_t kLocalBits = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kControlBits =
    CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD;

// Raw bytes both ways, no flow control, modem lines ignored, framed as `wanted` asks.
bool makeRaw(termios& t, const LineDescriptor& wanted)
{
    t.c_iflag &= ~kInputBits;
    t.c_oflag &= ~kOutputBits;
    t.c_lflag &= ~kLocalBits;
    t.c_cflag &= ~kControlBits;
    t.c_cflag |= CLOCAL | CREAD | sizeFlag(wanted.dataBits);
    if (wanted.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (wanted.parity != Parity::None) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK | IGNPAR;
    }
    if (wanted.parity == Parity::Odd)
        t.c_cflag |= PARODD;
    // VMIN 1 makes an empty read mean hang-up; the descriptor is non-blocking, so it never waits.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    speed_t speed = B0;
    if (!speedFor(wanted.baud, speed))
        return fail("speedFor", EINVAL);
    if (cfsetispeed(&t, speed) != 0)
        return fail("cfsetispeed");
    if (cfsetospeed(&t, speed) != 0)
        return fail("cfsetospeed");
    return true;
}

// tcsetattr succeeds when any part of a change took, so the device is asked what it now has.
bool sameSettings(const termios& got, const termios& want)
{
    return (got.c_iflag & kInputBits) == (want.c_iflag & kInputBits) &&
           (got.c_oflag & kOutputBits) == (want.c_oflag & kOutputBits) &&
           (got.c_lflag & kLocalBits) == (want.c_lflag & kLocalBits) &&
           (got.c_cflag & kControlBits) == (want.c_cflag & kControlBits) &&
           cfgetispeed(&got) == cfgetispeed(&want) && cfgetospeed(&got) == cfgetospeed(&want) &&
           got.c_cc[VMIN] == want.c_cc[VMIN] && got.c_cc[VTIME] == want.c_cc[VTIME];
}

// How far an open got, so undoing it takes back exactly what was done.
enum class Stage
{
    Opened,
    Locked,
    Exclusive,
    Configured
};

void release(int fd, Stage reached, const termios& saved)
{
    if (reached >= Stage::Configured && tcsetattr(fd, TCSANOW, &saved) != 0)
        fail("tcsetattr");
    if (reached >= Stage::Exclusive && ioctl(fd, TIOCNXCL) != 0)
        fail("ioctl(TIOCNXCL)");
    // Unlocked explicitly: a child forked without exec shares the open file and would otherwise
    // keep the lock after we close.
    if (reached >= Stage::Locked && flock(fd, LOCK_UN) != 0)
        fail("flock(LOCK_UN)");
    if (close(fd) != 0)
        fail("close");
}

// An open in progress: unless kept, whatever it has done is taken back when it goes out of scope,
// and the failure that stopped it stays the recorded cause.
class PendingLine
{
public:
    explicit PendingLine(int fd) : fd_(fd) {}
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    ~PendingLine()
    {
        if (fd_ == kNoFd)
            return;
        const LastError cause = lastError;
        release(fd_, reached_, saved_);
        lastError = cause;
    }

    void reached(Stage stage) { reached_ = stage; }

    // From here on the device holds our settings; `previous` is what goes back on release.
    void configuring(const termios& previous)
    {
        saved_ = previous;
        reached_ = Stage::Configured;
    }

    Line keep() { return {std::exchange(fd_, kNoFd), saved_}; }

private:
    int fd_;
    Stage reached_ = Stage::Opened;
    termios saved_{};
};

bool openLine(const std::string& path, const LineDescriptor& wanted)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("open");
    PendingLine pending(fd);
    if (!isatty(fd))
        return fail("isatty");
    // The lock is what stops a second opener running as root, which TIOCEXCL lets through.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail("flock");
    pending.reached(Stage::Locked);
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail("ioctl(TIOCEXCL)");
    pending.reached(Stage::Exclusive);

    termios previous{};
    if (tcgetattr(fd, &previous) != 0)
        return fail("tcgetattr");
    termios want = previous;
    if (!makeRaw(want, wanted))
        return false;
    pending.configuring(previous);
    if (tcsetattr(fd, TCSANOW, &want) != 0)
        return fail("tcsetattr");
    termios got{};
    if (tcgetattr(fd, &got) != 0)
        return fail("tcgetattr");
    if (!sameSettings(got, want))
        return fail("tcsetattr", EINVAL);
    if (tcflush(fd, TCIFLUSH) != 0)
        return fail("tcflush");

    line = pending.keep();
    return true;
}

} // namespace

int PORT_CALL OPENCOM(const char* descriptor)
{
    if (line.fd != kNoFd) {
        fail("OPENCOM", EBUSY);
        return 0;
    }
    const auto wanted = portlib::parseLineDescriptor(descriptor);
    if (!wanted) {
        fail("parseLineDescriptor", EINVAL);
        return 0;
    }
    return openLine(devicePath(wanted->port), *wanted) ? 1 : 0;
}

int PORT_CALL READBYTE(void)
{
    if (line.fd == kNoFd)
        return kNoByte;
    return readByte(line.fd, Deadline(readTimeoutMs));
}

int PORT_CALL SENDBYTE(int value)
{
    if (line.fd == kNoFd)
        return 0;
    // Whatever is unread now cannot be the answer to the byte about to go out.
    if (tcflush(line.fd, TCIFLUSH) != 0) {
        fail("tcflush");
        return 0;
    }
    const auto byte = static_cast<unsigned char>(value); // the low eight bits
    return writeAll(line.fd, &byte, 1, Deadline(PORT_SEND_LIMIT_MS)) ? 1 : 0;
}

int PORT_CALL CLOSECOM(void)
{
    if (line.fd == kNoFd)
        return 0;
    release(std::exchange(line.fd, kNoFd), Stage::Configured, line.saved);
    return 1;
}

int PORT_CALL TIMEOUT(int milliseconds)
{
    if (milliseconds < 0) {
        fail("TIMEOUT", EINVAL);
        return 0;
    }
    readTimeoutMs = milliseconds;
    return 1;
}
