#include "TerminalLine.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace boardsim {

namespace {

[[noreturn]] void Fail(const char* call)
{
    throw std::system_error(errno, std::generic_category(), call);
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::unique_ptr<TerminalLine> TerminalLine::PseudoTerminal()
{
    std::unique_ptr<TerminalLine> line(new TerminalLine);
    line->OpenPseudoTerminal();
    return line;
}

std::unique_ptr<TerminalLine> TerminalLine::Device(const std::string& path)
{
    std::unique_ptr<TerminalLine> line(new TerminalLine);
    line->OpenDevice(path);
    return line;
}

TerminalLine::~TerminalLine()
{
    Close();
}

void TerminalLine::OpenPseudoTerminal()
{
    line_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (::grantpt(line_) != 0 || ::unlockpt(line_) != 0 ||
        ::ptsname_r(line_, name, sizeof name) != 0)
        Fail("ptsname");
    path_ = name;
    device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (device_ < 0 || ::tcgetattr(device_, &raw) != 0)
        Fail("open pseudo-terminal");
    // Raw until the program sets the line: a fresh terminal would echo the board's bytes.
    ::cfmakeraw(&raw);
    ::tcsetattr(device_, TCSANOW, &raw);
    ::fcntl(line_, F_SETFL, ::fcntl(line_, F_GETFL) | O_NONBLOCK);
}

void TerminalLine::OpenDevice(const std::string& path)
{
    path_ = path;
    line_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line_ < 0)
        Fail("open");
    if (!::isatty(line_))
        Fail("isatty");
    // The same lock the port library takes: two programs on one device would garble both.
    if (::flock(line_, LOCK_EX | LOCK_NB) != 0)
        Fail("flock");
    termios settings{};
    if (::tcgetattr(line_, &settings) != 0)
        Fail("tcgetattr");
    deviceSettings_ = settings;

    // 9600 8N1, raw both ways; CLOCAL because a three-wire null-modem cable has no carrier.
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(line_, TCSANOW, &settings) != 0) {
        const int error = errno;
        ::tcsetattr(line_, TCSANOW, &*deviceSettings_);
        errno = error;
        Fail("tcsetattr");
    }
    ::tcflush(line_, TCIOFLUSH);
}

LineInput TerminalLine::Read(std::uint8_t* buffer, std::size_t size)
{
    const ssize_t count = ::read(line_, buffer, size);
    if (count > 0)
        return {LineInput::Kind::Bytes, std::size_t(count)};
    if (count == 0 || (errno != EAGAIN && errno != EINTR))
        return {LineInput::Kind::Lost};
    // Nothing to read, yet ready: a hang-up or an error without data is a line that went.
    pollfd state{line_, POLLIN, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return {LineInput::Kind::Lost};
    return {};
}

std::optional<std::size_t> TerminalLine::Write(const std::uint8_t* bytes, std::size_t count)
{
    const ssize_t written = ::write(line_, bytes, count);
    if (written >= 0)
        return std::size_t(written);
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    return std::nullopt;
}

void TerminalLine::Close()
{
    if (line_ >= 0 && deviceSettings_)
        ::tcsetattr(line_, TCSANOW, &*deviceSettings_); // the device is the user's, not ours
    CloseIfOpen(line_);
    CloseIfOpen(device_);
}

bool TerminalLine::Settings(TerminalSettings& settings) const
{
    return device_ >= 0 && ::tcgetattr(device_, &settings) == 0;
}

} // namespace boardsim
