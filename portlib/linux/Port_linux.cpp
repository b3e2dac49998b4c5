// Port_linux.cpp - the port library's backend on a Linux terminal device (termios with Linux's
// own flags and speeds: CMSPAR, IUCLC, 460800 and 921600 baud).

#include "Backend.h"
#include "Io_linux.h"
#include "Speeds_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace portlib::backend {
namespace {

constexpr int kNoFd = -1;
constexpr const char* kDefaultDevicePrefix = "/dev/ttyS";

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
Status makeRaw(termios& t, const LineDescriptor& wanted)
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

    const auto speed = portlib::speedCode(wanted.baud);
    if (!speed)
        return fail("speedCode", EINVAL);
    if (cfsetispeed(&t, *speed) != 0)
        return fail("cfsetispeed");
    if (cfsetospeed(&t, *speed) != 0)
        return fail("cfsetospeed");
    return {};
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

// Goes on after a step fails: each later step still has its own part to give back.
void release(int fd, Stage reached, const termios& saved)
{
    if (reached >= Stage::Configured)
        tcsetattr(fd, TCSANOW, &saved);
    if (reached >= Stage::Exclusive)
        ioctl(fd, TIOCNXCL);
    // Unlocked explicitly: a child forked without exec shares the open file and would otherwise
    // keep the lock after we close.
    if (reached >= Stage::Locked)
        flock(fd, LOCK_UN);
    close(fd);
}

// An open in progress: unless kept, whatever it has done is taken back when it goes out of scope.
class PendingLine
{
public:
    explicit PendingLine(int fd) : fd_(fd) {}
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    ~PendingLine()
    {
        if (fd_ != kNoFd)
            release(fd_, reached_, saved_);
    }

    void reached(Stage stage) { reached_ = stage; }

    // From here on the device holds our settings; `previous` is what goes back on release.
    void configuring(const termios& previous)
    {
        saved_ = previous;
        reached_ = Stage::Configured;
    }

    // The open line from here on: nothing is given back when this goes.
    std::unique_ptr<Line> keep();

private:
    int fd_;
    Stage reached_ = Stage::Opened;
    termios saved_{};
};

// An open terminal device, raw and held exclusively.
class TerminalLine final : public Line
{
public:
    TerminalLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
    ~TerminalLine() override { release(fd_, Stage::Configured, saved_); }

    Status readByte(int timeoutMs, unsigned char& byte) override;
    Status discardInput() override;
    Status writeByte(unsigned char byte) override;

private:
    int fd_;
    termios saved_; // what the device had before we set it
};

std::unique_ptr<Line> PendingLine::keep()
{
    return std::make_unique<TerminalLine>(std::exchange(fd_, kNoFd), saved_);
}

// Reads before waiting, so a byte already there comes back even with no time left.
Status TerminalLine::readByte(int timeoutMs, unsigned char& byte)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        const ssize_t got = read(fd_, &byte, 1);
        if (got == 1)
            return {};
        // With VMIN 1 an empty read is end of file: the other end hung up.
        if (got == 0)
            return fail("read", EIO);
        const ErrorKind kind = errorKind(errno);
        if (kind == ErrorKind::Interrupted)
            continue;
        if (kind != ErrorKind::WouldBlock)
            return fail("read");
        if (const Status ready = waitFor(fd_, POLLIN, deadline, "read"); !ready.ok())
            return ready;
    }
}

Status TerminalLine::discardInput()
{
    if (tcflush(fd_, TCIFLUSH) != 0)
        return fail("tcflush");
    return {};
}

Status TerminalLine::writeByte(unsigned char byte)
{
    // Terminals never raise SIGPIPE: write(2) will do.
    return writeAll(fd_, &byte, 1, Deadline(PORT_SEND_LIMIT_MS), ::write, "write");
}

} // namespace

std::string defaultDevice(int port)
{
    return kDefaultDevicePrefix + std::to_string(port - 1);
}

std::string serialDevice(const std::string& named)
{
    return named;
}

Status openSerial(const std::string& device, const LineDescriptor& wanted,
                  std::unique_ptr<Line>& opened)
{
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    if (const Status made = makeRaw(want, wanted); !made.ok())
        return made;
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

    opened = pending.keep();
    return {};
}

const CoreErrorCodes kCoreErrorCodes = {EBUSY, EBADF, EINVAL};

void setSystemError(SystemError code)
{
    errno = static_cast<int>(code);
}

} // namespace portlib::backend
