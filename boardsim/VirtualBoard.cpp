#include "VirtualBoard.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace boardsim {

namespace {

constexpr std::size_t ReadChunk = 256;
constexpr char WakeChanged = 'c';
constexpr char WakeHangUp = 'h';
constexpr char WakeQuit = 'q';
// A reply that the program does not read within this bound is dropped, as a real line
// would lose it; the board thread never blocks on a full line.
constexpr int WriteBoundMs = 1000;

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

VirtualBoard::VirtualBoard(std::uint8_t inputs) : VirtualBoard(Setup{.inputs = inputs}) {}

VirtualBoard::VirtualBoard(Setup setup)
    : onEvent_(std::move(setup.onEvent)), model_(setup.inputs), faults_(std::move(setup.faults))
{
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        Fail("pipe2");
    try {
        if (setup.device.empty())
            OpenPseudoTerminal();
        else
            OpenDevice(setup.device);
    } catch (...) {
        CloseIfOpen(line_);
        CloseIfOpen(device_);
        CloseIfOpen(wake_[0]);
        CloseIfOpen(wake_[1]);
        throw;
    }
    ::fcntl(line_, F_SETFL, ::fcntl(line_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

void VirtualBoard::OpenPseudoTerminal()
{
    line_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (::grantpt(line_) != 0 || ::unlockpt(line_) != 0 ||
        ::ptsname_r(line_, name, sizeof name) != 0)
        Fail("ptsname");
    devicePath_ = name;
    device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (device_ < 0 || ::tcgetattr(device_, &raw) != 0)
        Fail("open pseudo-terminal");
    // Raw until the program sets the line: a fresh terminal would echo the board's bytes.
    ::cfmakeraw(&raw);
    ::tcsetattr(device_, TCSANOW, &raw);
}

void VirtualBoard::OpenDevice(const std::string& path)
{
    devicePath_ = path;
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

VirtualBoard::~VirtualBoard()
{
    const char quit = WakeQuit;
    (void)!::write(wake_[1], &quit, 1);
    thread_.join();
    CloseLine(LineEvent::Kind::HungUp);
    CloseIfOpen(wake_[0]);
    CloseIfOpen(wake_[1]);
}

void VirtualBoard::SetInputs(std::uint8_t inputs)
{
    std::lock_guard lock(mutex_);
    model_.SetInputs(inputs);
}

void VirtualBoard::SetFaults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void VirtualBoard::Send(const std::vector<std::uint8_t>& bytes)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back({Clock::now(), bytes});
    }
    const char changed = WakeChanged;
    (void)!::write(wake_[1], &changed, 1);
}

void VirtualBoard::HangUp()
{
    const char hangUp = WakeHangUp;
    (void)!::write(wake_[1], &hangUp, 1);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return lineGone_; });
}

std::uint8_t VirtualBoard::Latch() const
{
    std::lock_guard lock(mutex_);
    return model_.Latch();
}

BoardModel::Counters VirtualBoard::Count() const
{
    std::lock_guard lock(mutex_);
    return model_.Count();
}

std::vector<std::uint8_t> VirtualBoard::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t VirtualBoard::ReceivedCount() const
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::size_t VirtualBoard::Sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

bool VirtualBoard::WaitUntil(const std::function<bool(const VirtualBoard&)>& condition,
                             std::chrono::milliseconds bound) const
{
    const auto deadline = Clock::now() + bound;
    std::unique_lock lock(mutex_);
    while (true) {
        lock.unlock();
        const bool holds = condition(*this);
        lock.lock();
        if (holds)
            return true;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return condition(*this);
        }
    }
}

bool VirtualBoard::WaitForReceived(std::size_t count, std::chrono::milliseconds bound) const
{
    return WaitUntil([count](const VirtualBoard& board) { return board.ReceivedCount() >= count; },
                     bound);
}

bool VirtualBoard::LineSettings(termios& settings) const
{
    std::lock_guard lock(mutex_);
    return device_ >= 0 && ::tcgetattr(device_, &settings) == 0;
}

std::vector<LineEvent> VirtualBoard::Take(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<LineEvent> events;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), bytes, bytes + count);
    for (std::size_t i = 0; i < count; ++i) {
        auto frame = model_.Receive(bytes[i]);
        if (!frame)
            continue;
        if (frame->kind == Frame::Kind::ReadPort2 && !faults_.noReply) {
            PendingReply pending{Clock::now() + faults_.replyDelay, faults_.noiseBeforeReply};
            pending.bytes.push_back(frame->value);
            pending_.push_back(std::move(pending));
        }
        events.push_back(
            {LineEvent::Kind::Frame, std::chrono::system_clock::now(), std::move(*frame), faults_});
    }
    changed_.notify_all();
    return events;
}

void VirtualBoard::WriteLine(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteBoundMs);
    while (done < bytes.size()) {
        {
            // Written and counted under one lock: whoever has seen a byte arrive and then asks
            // Sent() finds it counted.
            std::lock_guard lock(mutex_);
            const ssize_t written = ::write(line_, bytes.data() + done, bytes.size() - done);
            if (written > 0) {
                done += std::size_t(written);
                sent_ += std::size_t(written);
                changed_.notify_all();
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd out{line_, POLLOUT, 0};
        ::poll(&out, 1, int(left.count()));
    }
}

LineEvent VirtualBoard::CloseLine(LineEvent::Kind why)
{
    std::lock_guard lock(mutex_);
    if (line_ >= 0 && deviceSettings_)
        ::tcsetattr(line_, TCSANOW, &*deviceSettings_); // the device is the user's, not ours
    CloseIfOpen(line_);
    CloseIfOpen(device_);
    pending_.clear();
    lineGone_ = true;
    changed_.notify_all();
    return {why, std::chrono::system_clock::now()};
}

void VirtualBoard::Report(const std::vector<LineEvent>& events) const
{
    if (onEvent_)
        for (const auto& event : events)
            onEvent_(event);
}

void VirtualBoard::Run()
{
    bool running = true;
    while (running) {
        std::vector<std::vector<std::uint8_t>> due;
        int waitMs = -1;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= now) {
                    due.push_back(std::move(it->bytes));
                    it = pending_.erase(it);
                    continue;
                }
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count();
                waitMs = waitMs < 0 ? int(ms) : std::min(waitMs, int(ms));
                ++it;
            }
        }
        if (!due.empty()) {
            for (const auto& bytes : due)
                if (line_ >= 0)
                    WriteLine(bytes);
            continue;
        }

        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {line_, POLLIN, 0}};
        const int ready = ::poll(fds, line_ >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            // The board cannot watch its line any more: the line goes, so the program sees a
            // hang-up and whoever waits for the line to go (HangUp) is not left waiting.
            if (line_ >= 0)
                Report({CloseLine(LineEvent::Kind::LineLost)});
            break;
        }

        if (fds[0].revents & POLLIN) {
            char commands[16];
            const ssize_t count = ::read(wake_[0], commands, sizeof commands);
            for (ssize_t i = 0; i < count; ++i) {
                if (commands[i] == WakeQuit)
                    running = false;
                else if (commands[i] == WakeHangUp && line_ >= 0)
                    Report({CloseLine(LineEvent::Kind::HungUp)});
            }
        }
        if (line_ < 0 || fds[1].revents == 0)
            continue;
        std::uint8_t bytes[ReadChunk];
        const ssize_t count = ::read(line_, bytes, sizeof bytes);
        if (count > 0)
            Report(Take(bytes, std::size_t(count)));
        else if (count == 0 || (errno != EAGAIN && errno != EINTR) ||
                 (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            Report({CloseLine(LineEvent::Kind::LineLost)});
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

} // namespace boardsim
