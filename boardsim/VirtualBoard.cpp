#include "VirtualBoard.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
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

VirtualBoard::VirtualBoard(std::uint8_t inputs) : model_(inputs)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        CloseIfOpen(master_);
        Fail("ptsname");
    }
    devicePath_ = name;
    device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (device_ < 0 || ::tcgetattr(device_, &raw) != 0) {
        CloseIfOpen(master_);
        CloseIfOpen(device_);
        Fail("open pseudo-terminal");
    }
    // Raw until the program sets the line: a fresh terminal would echo the board's bytes.
    ::cfmakeraw(&raw);
    ::tcsetattr(device_, TCSANOW, &raw);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseIfOpen(master_);
        CloseIfOpen(device_);
        Fail("pipe2");
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

VirtualBoard::~VirtualBoard()
{
    const char quit = WakeQuit;
    (void)!::write(wake_[1], &quit, 1);
    thread_.join();
    CloseIfOpen(master_);
    CloseIfOpen(device_);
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
    changed_.wait(lock, [this] { return hungUp_; });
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

void VirtualBoard::Notify()
{
    changed_.notify_all();
}

void VirtualBoard::Take(const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), bytes, bytes + count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto reply = model_.Receive(bytes[i]);
        if (!reply || faults_.noReply)
            continue;
        PendingReply pending{Clock::now() + faults_.replyDelay, faults_.noiseBeforeReply};
        pending.bytes.push_back(*reply);
        pending_.push_back(std::move(pending));
    }
}

void VirtualBoard::WriteLine(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteBoundMs);
    while (done < bytes.size()) {
        const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += std::size_t(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd out{master_, POLLOUT, 0};
        ::poll(&out, 1, int(left.count()));
    }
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
            std::size_t count = 0;
            for (const auto& bytes : due) {
                if (master_ >= 0)
                    WriteLine(bytes);
                count += bytes.size();
            }
            std::lock_guard lock(mutex_);
            sent_ += count;
            Notify();
            continue;
        }

        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        const int ready = ::poll(fds, master_ >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            char commands[16];
            const ssize_t count = ::read(wake_[0], commands, sizeof commands);
            for (ssize_t i = 0; i < count; ++i) {
                if (commands[i] == WakeQuit) {
                    running = false;
                } else if (commands[i] == WakeHangUp) {
                    std::lock_guard lock(mutex_);
                    CloseIfOpen(master_);
                    CloseIfOpen(device_);
                    pending_.clear();
                    hungUp_ = true;
                    Notify();
                }
            }
        }
        if (master_ >= 0 && (fds[1].revents & POLLIN)) {
            std::uint8_t bytes[ReadChunk];
            const ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count > 0) {
                Take(bytes, std::size_t(count));
                std::lock_guard lock(mutex_);
                Notify();
            }
        }
    }
    std::lock_guard lock(mutex_);
    Notify();
}

} // namespace boardsim
