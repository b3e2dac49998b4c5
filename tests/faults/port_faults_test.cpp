// Faults met through the real port library, loaded by path and looked up by name as the program
// does: a line that hangs up, a board that stops reading, a second opener as root, a user without
// permission, hostile descriptors, and a thousand open and close cycles.
#include "Bounds.h"
#include "EndOfReadableMemory.h"
#include "PortModule.h"
#include "ProcessStats.h"
#include "SilentBoard.h"
#include "TempFolder.h"
#include "VirtualBoard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kLine = "COM1:9600,N,8,1";
constexpr const char* kLineVariable = "PORT_COM1";
// The program's own query time-out.
constexpr int kQueryTimeoutMs = 100;
// Exit statuses of the probe program.
constexpr int kProbeRefused = 0;
constexpr int kProbeOpened = 1;
constexpr int kProbeCouldNotRun = 127;

PortModule& port()
{
    static PortModule module(PORT_MODULE_PATH);
    return module;
}

long long millisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool sameSettings(const termios& a, const termios& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Shown in the test log, where docs/reliability.md takes its figures from.
void figure(const std::string& name, long long value, const char* unit)
{
    std::cout << "figure: " << name << " = " << value << ' ' << unit << std::endl;
    ::testing::Test::RecordProperty(name, std::to_string(value));
}

// Runs the probe program, a fresh process loading the module itself, optionally as another
// user: kProbeOpened when it could open the line, kProbeRefused when not.
int probe(const passwd* asUser = nullptr, const std::string& program = PORT_PROBE_PATH,
          const std::string& module = PORT_MODULE_PATH)
{
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(module.c_str()),
                          const_cast<char*>(kLine), nullptr};
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (asUser != nullptr && (setgroups(0, nullptr) != 0 || setgid(asUser->pw_gid) != 0 ||
                                  setuid(asUser->pw_uid) != 0))
            _exit(kProbeCouldNotRun);
        execve(argv[0], argv, environ);
        _exit(kProbeCouldNotRun);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PortFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port().loaded()) << port().error();
        ASSERT_EQ(port().TIMEOUT(kQueryTimeoutMs), 1);
    }
    void TearDown() override { port().CLOSECOM(); }

    void useDevice(const std::string& path)
    {
        ASSERT_EQ(setenv(kLineVariable, path.c_str(), 1), 0);
    }

    // The program's query: the two bytes out, then the reply or -1.
    static int query()
    {
        port().SENDBYTE(0xAA);
        port().SENDBYTE(0x58);
        return port().READBYTE();
    }
};

// After a hang-up every call fails at once, and neither the calls nor the time between them
// burn the processor: a library that polled a hung-up line in a loop would use the whole
// second measured here.
TEST_F(PortFaults, HangUpLeavesNothingSpinning)
{
    boardsim::VirtualBoard board(0x5A);
    useDevice(board.DevicePath());
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(query(), 0x5A);
    board.HangUp();

    constexpr auto kWindow = 1s;
    constexpr auto kEvery = 50ms;
    const auto start = Clock::now();
    const std::int64_t cpuBefore = cpuMicros();
    int queries = 0;
    for (auto next = start + kEvery; Clock::now() - start < kWindow; next += kEvery) {
        EXPECT_EQ(query(), -1);
        ++queries;
        std::this_thread::sleep_until(next); // idle, as the program is between clicks
    }
    const std::int64_t cpuMs = (cpuMicros() - cpuBefore) / 1000;
    figure("cpu_ms_in_1s_after_hang_up", cpuMs, "ms");
    figure("queries_in_1s_after_hang_up", queries, "queries");
    EXPECT_GE(queries, 10);
    EXPECT_LT(cpuMs, 200);
    EXPECT_EQ(port().CLOSECOM(), 1);
}

// A board that stops reading fills the line until it takes no more. Each refused byte costs
// at most the send bound, what was taken arrives whole and in order once the board reads again,
// and the line works as before.
TEST_F(PortFaults, BoardThatStopsReadingCostsOnlyTheSendBound)
{
    SilentBoard board;
    ASSERT_TRUE(board.usable());
    useDevice(board.device());
    ASSERT_NE(port().OPENCOM(kLine), 0);

    Bytes taken;
    constexpr int kMostBytes = 1 << 22; // far beyond any terminal's buffers
    int refused = 0;
    for (int i = 0; i < kMostBytes && refused < 3; ++i) {
        const auto start = Clock::now();
        const auto value = static_cast<std::uint8_t>(i * 7);
        if (port().SENDBYTE(value) == 1) {
            taken.push_back(value);
            continue;
        }
        ++refused;
        const auto tookMs = millisSince(start);
        EXPECT_GE(tookMs, PORT_SEND_LIMIT_MS - 1);
        EXPECT_LT(tookMs, PORT_SEND_LIMIT_MS + kPromptlyMs);
    }
    ASSERT_EQ(refused, 3) << "the line never filled";
    figure("bytes_taken_before_the_line_was_full", static_cast<long long>(taken.size()), "bytes");

    EXPECT_EQ(board.drain(), taken);
    EXPECT_EQ(port().SENDBYTE(0x42), 1);
    EXPECT_EQ(board.drain(), Bytes{0x42});
}

// The terminal's exclusive mode does not hold everyone off: root passes it, and any program
// that opened the line earlier can switch it off. The lock is what keeps a second program off
// the line then. Switching it off needs no privilege, so this runs for every user.
TEST_F(PortFaults, SecondOpenerIsRefusedWhereExclusiveModeIsBypassed)
{
    boardsim::VirtualBoard board;
    useDevice(board.DevicePath());
    const int earlier =
        open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(earlier, 0);
    ASSERT_NE(port().OPENCOM(kLine), 0);

    EXPECT_EQ(ioctl(earlier, TIOCNXCL), 0);
    const int bypass = open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(bypass, 0) << "exclusive mode still held: this case shows nothing here";
    if (bypass >= 0)
        close(bypass);
    close(earlier);

    EXPECT_EQ(probe(), kProbeRefused);
    ASSERT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(probe(), kProbeOpened);
}

// A user who may not use the device is refused, and nothing is left held; the same user is let
// in once the device allows it, so the permission is what refused it.
TEST_F(PortFaults, UserWithoutPermissionIsRefused)
{
    SilentBoard board;
    ASSERT_TRUE(board.usable());
    useDevice(board.device());
    const termios before = board.settings();

    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        // The build tree may lie where that user cannot reach (a checkout under /root), so the
        // probe and the module run from a folder of their own that anyone may enter.
        TempFolder reachable;
        ASSERT_FALSE(reachable.path().empty());
        const fs::path program = reachable.path() / fs::path(PORT_PROBE_PATH).filename();
        const fs::path module = reachable.path() / fs::path(PORT_MODULE_PATH).filename();
        ASSERT_TRUE(fs::copy_file(PORT_PROBE_PATH, program));
        ASSERT_TRUE(fs::copy_file(PORT_MODULE_PATH, module));
        constexpr auto kAnyoneMayRun = fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec;
        for (const fs::path& path : {reachable.path(), program, module})
            fs::permissions(path, kAnyoneMayRun);

        ASSERT_EQ(chmod(board.device().c_str(), 0666), 0);
        EXPECT_EQ(probe(nobody, program, module), kProbeOpened)
            << "the unprivileged user could not open a line it may use";
        ASSERT_EQ(chmod(board.device().c_str(), 0600), 0);
        EXPECT_EQ(probe(nobody, program, module), kProbeRefused);
    } else {
        ASSERT_EQ(chmod(board.device().c_str(), 0000), 0);
        EXPECT_EQ(port().OPENCOM(kLine), 0);
        ASSERT_EQ(chmod(board.device().c_str(), 0600), 0);
    }
    EXPECT_TRUE(sameSettings(board.settings(), before));
    EXPECT_TRUE(board.drain().empty());
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

// Whatever the descriptor, a malformed one is refused before the device is touched, and no byte
// past the length bound is read.
TEST_F(PortFaults, HostileDescriptorsAreRefusedWithoutTouchingTheLine)
{
    SilentBoard board;
    ASSERT_TRUE(board.usable());
    useDevice(board.device());
    const termios before = board.settings();

    const std::string huge = "COM1:9600,N,8,1" + std::string(1 << 20, '1');
    const std::string justTooLong = "COM1:9600,N,8,1" + std::string(PORT_DESCRIPTOR_MAX, ' ');
    const std::string controls = std::string("COM1:9600,N,8,1") + '\x7f';
    const char* const cases[] = {
        huge.c_str(),
        justTooLong.c_str(),
        controls.c_str(),
        "COM1:9600,N,8,1\r\n",
        "COM1/../../etc/passwd:9600,N,8,1",
        "COM%n%n%n:9600,N,8,1",
        "COM\xd0\x9c"
        "1:9600,N,8,1", // a Cyrillic M
        "COM1:9600,N,8,1\xff",
        "COM99999999999999999999:9600,N,8,1",
        "COM1:99999999999999999999,N,8,1",
        "\xef\xbb\xbf"
        "COM1:9600,N,8,1", // a byte-order mark
    };
    const int fdsBefore = openDescriptorCount();
    for (const char* descriptor : cases) {
        SCOPED_TRACE(std::string(descriptor).substr(0, 40));
        EXPECT_EQ(port().OPENCOM(descriptor), 0);
    }

    // Unterminated, ending where readable memory ends: one byte too far would fault.
    const EndOfReadableMemory memory;
    ASSERT_TRUE(memory.usable());
    char* const unterminated = memory.last(PORT_DESCRIPTOR_MAX);
    std::memset(unterminated, '1', PORT_DESCRIPTOR_MAX);
    std::memcpy(unterminated, kLine, std::strlen(kLine));
    EXPECT_EQ(port().OPENCOM(unterminated), 0);

    EXPECT_EQ(openDescriptorCount(), fdsBefore);
    EXPECT_TRUE(sameSettings(board.settings(), before));
    EXPECT_EQ(port().CLOSECOM(), 0);
    EXPECT_NE(port().OPENCOM(kLine), 0) << "a refused descriptor left the line held";
}

// A thousand opens and closes, each with a query, leave no descriptor behind and grow no
// memory beyond the allocator's noise.
TEST_F(PortFaults, ThousandOpenCloseCyclesGrowNothing)
{
    boardsim::VirtualBoard board(0xC3);
    useDevice(board.DevicePath());
    auto cycle = [] {
        if (port().OPENCOM(kLine) == 0)
            return false;
        const int reply = query();
        return port().CLOSECOM() == 1 && reply == 0xC3;
    };
    for (int i = 0; i < 100; ++i) // warm-up: first-use allocations are not growth
        ASSERT_TRUE(cycle());

    const int fdsBefore = openDescriptorCount();
    const long rssBefore = statusKb("VmRSS");
    const long hwmBefore = statusKb("VmHWM");
    constexpr int kCycles = 1000;
    int good = 0;
    for (int i = 0; i < kCycles; ++i)
        good += cycle() ? 1 : 0;
    EXPECT_EQ(good, kCycles);

    const int fdGrowth = openDescriptorCount() - fdsBefore;
    const long rssGrowth = statusKb("VmRSS") - rssBefore;
    const long hwmGrowth = statusKb("VmHWM") - hwmBefore;
    figure("fd_growth_over_1000_cycles", fdGrowth, "descriptors");
    figure("rss_growth_over_1000_cycles", rssGrowth, "kB");
    figure("hwm_growth_over_1000_cycles", hwmGrowth, "kB");
    EXPECT_EQ(fdGrowth, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer freed memory sits in quarantine, so the resident size says nothing
    // there; LeakSanitizer checks that run for leaks instead.
    constexpr long kSlackKb = 256;
    EXPECT_LE(rssGrowth, kSlackKb);
    EXPECT_LE(hwmGrowth, kSlackKb);
#endif
    EXPECT_EQ(board.Count().queries, 1100u);
}

// A virtual board whose thread can no longer watch its line lets the line go, as a pulled
// cable would: the program's side sees the hang-up, the window hears of it, and a later HangUp
// returns at once instead of waiting for a loop that has ended. poll fails here because the
// process may hold fewer files than the board watches.
TEST(VirtualBoardFaults, BoardThatCannotWatchItsLineLetsItGo)
{
    // Plain flags, not futures, and the board's thread held until the limit is lifted: while
    // the process may hold one file, the sanitizers' checks of a future or an ending thread
    // fail.
    std::mutex mutex;
    std::condition_variable changed;
    bool lost = false;
    bool restored = false;
    bool hungUp = false;
    boardsim::VirtualBoard board(boardsim::VirtualBoard::Setup{
        .inputs = 0,
        .onEvent =
            [&](const boardsim::LineEvent& event) {
                if (event.kind != boardsim::LineEvent::Kind::LineLost)
                    return;
                std::unique_lock lock(mutex);
                lost = true;
                changed.notify_all();
                // The board's thread ends once the process may hold its files again.
                changed.wait(lock, [&] { return restored; });
            },
    });
    const int program = ::open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(program, 0);

    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    rlimit one = files;
    one.rlim_cur = 1;
    std::unique_lock lock(mutex);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
    board.Send({}); // wakes the board, whose next poll fails
    const bool reported =
        changed.wait_for(lock, std::chrono::milliseconds(kLongTimeoutMs), [&] { return lost; });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    restored = true;
    changed.notify_all();
    ASSERT_TRUE(reported) << "the board did not let its line go";
    lock.unlock();

    pollfd line{program, POLLIN, 0};
    EXPECT_EQ(::poll(&line, 1, 0), 1);
    EXPECT_NE(line.revents & POLLHUP, 0);
    std::thread hangUp([&] {
        board.HangUp();
        const std::lock_guard done(mutex);
        hungUp = true;
        changed.notify_all();
    });
    lock.lock();
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kPromptlyMs), [&] {
        return hungUp;
    })) << "HangUp waits for a loop that has ended";
    lock.unlock();
    hangUp.join();
    ::close(program);
}

} // namespace
