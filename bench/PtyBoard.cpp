#include "PtyBoard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr std::size_t ReadChunk = 4096;

[[noreturn]] void Fail(const char* call)
{
    throw std::system_error(errno, std::generic_category(), call);
}

} // namespace

PtyBoard::PtyBoard(std::uint8_t inputs) : model_(inputs), inputs_(inputs)
{
    line_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line_ < 0)
        Fail("posix_openpt");
    char name[128];
    termios raw{};
    if (::grantpt(line_) != 0 || ::unlockpt(line_) != 0 ||
        ::ptsname_r(line_, name, sizeof name) != 0 ||
        (device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 ||
        ::tcgetattr(device_, &raw) != 0) {
        const int error = errno;
        if (device_ >= 0)
            ::close(device_);
        ::close(line_);
        errno = error;
        Fail("open pseudo-terminal");
    }
    devicePath_ = name;
    // Raw until the program sets the line: a fresh terminal would echo the board's replies.
    ::cfmakeraw(&raw);
    ::tcsetattr(device_, TCSANOW, &raw);
    thread_ = std::thread([this] { Run(); });
}

PtyBoard::~PtyBoard()
{
    // The board blocks in read(); a byte from the device side wakes it to see it should stop.
    stopping_.store(true);
    const unsigned char wake = 0;
    while (::write(device_, &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(device_);
    ::close(line_);
}

bool PtyBoard::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    // Counted before the condition is read, so the board either sees the waiter or the waiter
    // sees the board's change.
    waiters_.fetch_add(1);
    std::unique_lock lock(mutex_);
    const bool holds = changed_.wait_for(lock, bound, condition);
    waiters_.fetch_sub(1);
    return holds;
}

bool PtyBoard::WaitForSetFrames(std::uint64_t count, std::chrono::milliseconds bound)
{
    return WaitUntil([this, count] { return SetFrames() >= count; }, bound);
}

void PtyBoard::Changed()
{
    if (waiters_.load() == 0)
        return;
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void PtyBoard::Run()
{
    unsigned char bytes[ReadChunk];
    for (;;) {
        const ssize_t count = ::read(line_, bytes, sizeof bytes);
        const Clock::time_point arrived = Clock::now();
        if (stopping_.load())
            return;
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return; // the line is gone; nothing more will come
        model_.SetInputs(inputs_.load(std::memory_order_relaxed));
        bool frameEnded = false;
        for (ssize_t i = 0; i < count; ++i) {
            const auto before = model_.Count();
            model_.Receive(bytes[i]);
            const auto& after = model_.Count();
            if (after.queries != before.queries) {
                const unsigned char reply = model_.Inputs();
                while (::write(line_, &reply, 1) < 0 && errno == EINTR) {
                }
                queries_.store(after.queries);
                frameEnded = true;
            }
            if (after.setFrames != before.setFrames) {
                latch_.store(model_.Latch());
                lastFrameAt_.store(arrived.time_since_epoch().count());
                setFrames_.store(after.setFrames);
                frameEnded = true;
            }
        }
        if (frameEnded)
            Changed();
    }
}

} // namespace bench
