// The real port library module, loaded by path and driven over a pseudo-terminal: the module
// gets the slave through PORT_COM1, the test plays the board on the master.
#include "portlib/Port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Bound for what should happen at once: generous for a busy machine, yet far below
// kLongTimeoutMs, so "returned at once" and "sat out the time-out" cannot be confused.
constexpr int kPromptlyMs = 2000;
// A read time-out the tests never mean to sit out.
constexpr int kLongTimeoutMs = 5000;
// A read time-out the tests do sit out.
constexpr int kShortTimeoutMs = 300;

constexpr const char* kLine = "COM1:9600,N,8,1";
constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CSTOPB;
constexpr const char* kLineVariable = "PORT_COM1";

// Exit statuses of the probe program.
constexpr int kProbeRefused = 0;
constexpr int kProbeOpened = 1;

// The five entry points, looked up by name as the program's loader does.
class Module
{
public:
    explicit Module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            error_ = dlerror();
            return;
        }
        OPENCOM = find<OPENCOM_PROC>("OPENCOM");
        READBYTE = find<READBYTE_PROC>("READBYTE");
        SENDBYTE = find<SENDBYTE_PROC>("SENDBYTE");
        CLOSECOM = find<CLOSECOM_PROC>("CLOSECOM");
        TIMEOUT = find<TIMEOUT_PROC>("TIMEOUT");
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    ~Module()
    {
        if (handle_ == nullptr)
            return;
        if (CLOSECOM != nullptr)
            CLOSECOM();
        dlclose(handle_);
    }

    bool loaded() const { return OPENCOM && READBYTE && SENDBYTE && CLOSECOM && TIMEOUT; }
    const std::string& error() const { return error_; }

    OPENCOM_PROC OPENCOM = nullptr;
    READBYTE_PROC READBYTE = nullptr;
    SENDBYTE_PROC SENDBYTE = nullptr;
    CLOSECOM_PROC CLOSECOM = nullptr;
    TIMEOUT_PROC TIMEOUT = nullptr;

private:
    template <class Proc> Proc find(const char* name)
    {
        void* entry = dlsym(handle_, name);
        if (entry == nullptr)
            error_ = dlerror();
        return reinterpret_cast<Proc>(entry);
    }

    void* handle_;
    std::string error_;
};

Module& port()
{
    static Module module(PORT_MODULE_PATH);
    return module;
}

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "portlib-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A second instance of the module in this process: a copy under another name is loaded apart
// from the original and has state of its own.
class ModuleCopy
{
public:
    ModuleCopy()
    {
        const fs::path copy = dir_.path() / "Port.so";
        std::error_code error;
        if (!dir_.path().empty() && fs::copy_file(PORT_MODULE_PATH, copy, error))
            module_.emplace(copy.string());
    }

    bool loaded() const { return module_ && module_->loaded(); }
    Module* operator->() { return &*module_; }

private:
    TempDir dir_;
    std::optional<Module> module_; // after dir_, so it is unloaded before the file goes
};

// Result and duration in whole milliseconds (rounded down) of a call.
template <class Call> std::pair<int, long long> timed(Call call)
{
    const auto start = Clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return {result, took.count()};
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::vector<int> descriptorsOn(const std::string& device)
{
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        if (fs::read_symlink(entry.path(), error) == device)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs the probe program, a fresh process loading the module itself: kProbeOpened when it could
// open `descriptor`, kProbeRefused when not, anything else when it could not run.
int openInAnotherProcess(const char* descriptor)
{
    char* const argv[] = {const_cast<char*>(PORT_PROBE_PATH), const_cast<char*>(PORT_MODULE_PATH),
                          const_cast<char*>(descriptor), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, PORT_PROBE_PATH, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The line under test. The board's end is the master; `observer` is the test's own descriptor on
// the module's end, opened before the module's, to see what reached the line and how it is set.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0)
            return;
        device_ = name;
        observer_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (observer_ < 0)
            return;
        const termios previous = settingsUnlikeTheModules();
        usable_ = tcsetattr(observer_, TCSANOW, &previous) == 0;
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    ~PseudoTerminal()
    {
        if (observer_ >= 0)
            close(observer_);
        hangUp();
    }

    bool usable() const { return usable_; }
    const std::string& device() const { return device_; }
    int observer() const { return observer_; }

    termios settings() const
    {
        termios now{};
        tcgetattr(observer_, &now);
        return now;
    }

    bool boardSends(const Bytes& bytes)
    {
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Up to `count` bytes that reach the board within kPromptlyMs.
    Bytes boardReceives(std::size_t count)
    {
        Bytes got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kPromptlyMs);
        while (got.size() < count) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watch{master_, POLLIN, 0};
            const int ready =
                poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            unsigned char byte = 0;
            if (read(master_, &byte, 1) != 1)
                break;
            got.push_back(byte);
        }
        return got;
    }

    // Whether what the board sent is waiting on the module's end, within kPromptlyMs.
    bool inputReachedLine()
    {
        pollfd watch{observer_, POLLIN, 0};
        return poll(&watch, 1, kPromptlyMs) == 1 && (watch.revents & POLLIN) != 0;
    }

    // Whether the device keeps this speed and framing when set; leaves the settings as they were.
    bool takes(speed_t speed, tcflag_t framing)
    {
        const termios before = settings();
        termios trial = before;
        trial.c_cflag = (trial.c_cflag & ~kFramingBits) | framing;
        cfsetispeed(&trial, speed);
        cfsetospeed(&trial, speed);
        if (tcsetattr(observer_, TCSANOW, &trial) != 0)
            return false;
        const termios kept = settings();
        tcsetattr(observer_, TCSANOW, &before);
        return (kept.c_cflag & kFramingBits) == framing && cfgetispeed(&kept) == speed &&
               cfgetospeed(&kept) == speed;
    }

    // Whether nothing was sent to the board so far: a marker sent now from the module's end must
    // be the first byte the board gets.
    bool nothingSentSoFar()
    {
        const Bytes marker = {0xA5};
        return write(observer_, marker.data(), marker.size()) == 1 && boardReceives(1) == marker;
    }

    // The board goes away, as an unplugged adapter would.
    void hangUp()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

private:
    // Far from what the module sets, so every change and its undoing show. Echo stays off so
    // the board never hears its own bytes back.
    termios settingsUnlikeTheModules() const
    {
        termios t = settings();
        t.c_iflag = ICRNL | IXON;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ISIG | IEXTEN;
        t.c_cflag = CS7 | PARENB | CSTOPB | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 5;
        cfsetispeed(&t, B4800);
        cfsetospeed(&t, B4800);
        return t;
    }

    int master_ = -1;
    int observer_ = -1;
    std::string device_;
    bool usable_ = false;
};

// Interrupts this process every few milliseconds through a handler installed without
// SA_RESTART, so every wait inside the module meets EINTR. Stops by itself after a few seconds:
// a wait that started its time-out over at each signal then ends late, failing its bound,
// instead of never.
class SignalStorm
{
public:
    SignalStorm()
    {
        delivered_ = 0;
        struct sigaction action
        {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);

        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        timer_create(CLOCK_MONOTONIC, &event, &timer_);
        itimerspec every{};
        every.it_value.tv_nsec = kPeriodNs;
        every.it_interval.tv_nsec = kPeriodNs;
        timer_settime(timer_, 0, &every, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    ~SignalStorm()
    {
        timer_delete(timer_);
        sigaction(SIGALRM, &previous_, nullptr);
    }

    int delivered() const { return delivered_; }

private:
    static constexpr long kPeriodNs = 10'000'000;
    static constexpr int kMostSignals = 300;

    static void onSignal(int)
    {
        if (++delivered_ >= kMostSignals) {
            const itimerspec stop{};
            timer_settime(timer_, 0, &stop, nullptr);
        }
    }

    static inline std::atomic<int> delivered_{0};
    static inline timer_t timer_{};
    struct sigaction previous_
    {};
};

class PortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port().loaded()) << port().error();
        ASSERT_TRUE(pty.usable());
        ASSERT_EQ(setenv(kLineVariable, pty.device().c_str(), 1), 0);
    }

    void TearDown() override { port().CLOSECOM(); }

    PseudoTerminal pty;
};

// --- Opening ---

TEST_F(PortTest, SetsTheLineAsDescribedOrRefusesWhatTheDeviceCannotTake)
{
    struct Case
    {
        const char* descriptor;
        speed_t speed;
        tcflag_t framing;
    };
    const Case cases[] = {
        {"COM1:9600,N,8,1", B9600, CS8},
        {"COM1:921600,N,8,2", B921600, CS8 | CSTOPB},
        {"COM1:19200,E,7,2", B19200, CS7 | PARENB | CSTOPB},
        {"com1:115200,o,5,1", B115200, CS5 | PARENB | PARODD},
        {"COM1:110,N,6,1", B110, CS6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        const termios before = pty.settings();
        const int fdsBefore = openDescriptorCount();
        if (!pty.takes(c.speed, c.framing)) {
            // Some pseudo-terminals carry only eight bits without parity.
            EXPECT_EQ(port().OPENCOM(c.descriptor), 0);
            EXPECT_TRUE(sameSettings(pty.settings(), before));
            EXPECT_EQ(openDescriptorCount(), fdsBefore);
            continue;
        }
        ASSERT_NE(port().OPENCOM(c.descriptor), 0);

        const termios t = pty.settings();
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & kFramingBits, c.framing);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);

        // The module's own descriptor on the device must not leak into programs it starts.
        const auto onDevice = descriptorsOn(pty.device());
        ASSERT_EQ(onDevice.size(), 2u) << "the observer's and the module's";
        const int moduleFd = onDevice[0] == pty.observer() ? onDevice[1] : onDevice[0];
        EXPECT_NE(fcntl(moduleFd, F_GETFD) & FD_CLOEXEC, 0);

        EXPECT_EQ(port().CLOSECOM(), 1);
    }
    // Whatever the device could take, the line is free and usable afterwards.
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

TEST_F(PortTest, PortNumberPicksItsOwnVariable)
{
    ASSERT_EQ(setenv(kLineVariable, "/dev/null", 1), 0);
    for (const char* number : {"12", "256"}) {
        const std::string variable = std::string("PORT_COM") + number;
        const std::string descriptor = std::string("COM") + number + ":9600,N,8,1";
        SCOPED_TRACE(descriptor);
        ASSERT_EQ(setenv(variable.c_str(), pty.device().c_str(), 1), 0);
        EXPECT_NE(port().OPENCOM(descriptor.c_str()), 0);
        EXPECT_EQ(port().CLOSECOM(), 1);
        unsetenv(variable.c_str());
    }
}

TEST_F(PortTest, SecondOpenerIsRefusedUntilTheLineIsClosed)
{
    ModuleCopy other;
    ASSERT_TRUE(other.loaded());

    ASSERT_NE(port().OPENCOM(kLine), 0);
    EXPECT_EQ(openInAnotherProcess(kLine), kProbeRefused);
    EXPECT_EQ(other->OPENCOM(kLine), 0);

    ASSERT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(openInAnotherProcess(kLine), kProbeOpened);
    ASSERT_NE(other->OPENCOM(kLine), 0);
    EXPECT_EQ(port().OPENCOM(kLine), 0);

    ASSERT_EQ(other->CLOSECOM(), 1);
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

TEST_F(PortTest, OpenWhileOpenIsRefusedAndChangesNothing)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    const termios before = pty.settings();

    EXPECT_EQ(port().OPENCOM("COM1:115200,E,7,2"), 0);
    EXPECT_TRUE(sameSettings(pty.settings(), before));
    EXPECT_EQ(port().SENDBYTE(0x5A), 1);
    EXPECT_EQ(pty.boardReceives(1), Bytes{0x5A});
}

TEST_F(PortTest, RefusedOpensLeaveNothingBehind)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string regularFile = (dir.path() / "not-a-tty").string();
    ASSERT_TRUE(std::ofstream(regularFile).good());
    const std::string missing = (dir.path() / "no-such-device").string();

    struct Case
    {
        const char* what;
        std::string device;
        const char* descriptor;
    };
    const Case cases[] = {
        {"missing device", missing, kLine},
        {"null device", "/dev/null", kLine},
        {"regular file", regularFile, kLine},
        {"directory", dir.path().string(), kLine},
        {"malformed descriptor", pty.device(), "COM1:9600,N,8"},
        {"null descriptor", pty.device(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setenv(kLineVariable, c.device.c_str(), 1), 0);
        const int before = openDescriptorCount();
        EXPECT_EQ(port().OPENCOM(c.descriptor), 0);
        EXPECT_EQ(openDescriptorCount(), before);
        EXPECT_EQ(port().CLOSECOM(), 0);
    }

    // Nothing held on the device either.
    ASSERT_EQ(setenv(kLineVariable, pty.device().c_str(), 1), 0);
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

// --- Bytes both ways ---

TEST_F(PortTest, SentBytesArriveExactlyAndInOrder)
{
    struct Case
    {
        int value;
        unsigned char onTheWire;
    };
    const Case cases[] = {
        {'A', 'A'},   {'\n', '\n'},  {'\r', '\r'},    {0x00, 0x00},    {0x11, 0x11},
        {0x13, 0x13}, {0x7F, 0x7F},  {0x80, 0x80},    {0xFF, 0xFF},    {0x1AA, 0xAA},
        {-1, 0xFF},   {0x100, 0x00}, {INT_MIN, 0x00}, {INT_MAX, 0xFF},
    };
    ASSERT_NE(port().OPENCOM(kLine), 0);
    Bytes expected;
    for (const auto& c : cases) {
        EXPECT_EQ(port().SENDBYTE(c.value), 1) << c.value;
        expected.push_back(c.onTheWire);
    }
    EXPECT_EQ(pty.boardReceives(expected.size()), expected);
}

TEST_F(PortTest, ReceivedBytesComeBackExactlyAndAtOnce)
{
    // Among them every byte a cooked line would act on: ^C ^D LF CR XON ^V XOFF ^Z ^\ DEL.
    const Bytes board = {0x03, 0x04, 0x0A, 0x0D, 0x11, 0x16, 0x13,
                         0x1A, 0x1C, 0x7F, 0x00, 0x41, 0x80, 0xFF};
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(pty.boardSends(board));

    std::vector<int> got;
    const auto [last, tookMs] = timed([&] {
        for (std::size_t i = 0; i < board.size(); ++i)
            got.push_back(port().READBYTE());
        return got.back();
    });
    EXPECT_EQ(got, std::vector<int>(board.begin(), board.end()));
    EXPECT_LT(tookMs, kPromptlyMs);
}

TEST_F(PortTest, EachCommandGetsTheBoardsAnswer)
{
    const Bytes commands = {0x01, 0x42, 0x7F, 0xFE};
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);

    // Like the real board, it answers (with the complement) only once it has the command.
    std::thread board([&] {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Bytes command = pty.boardReceives(1);
            if (command.size() != 1 || !pty.boardSends({static_cast<unsigned char>(~command[0])}))
                return;
        }
    });
    std::vector<int> answers;
    for (const unsigned char command : commands) {
        EXPECT_EQ(port().SENDBYTE(command), 1);
        answers.push_back(port().READBYTE());
    }
    board.join();

    std::vector<int> expected;
    for (const unsigned char command : commands)
        expected.push_back(static_cast<unsigned char>(~command));
    EXPECT_EQ(answers, expected);
}

// --- Waiting ---

TEST_F(PortTest, ReadWithNothingWaitsOutItsTimeoutEvenWhenInterrupted)
{
    struct Case
    {
        int timeoutMs;
        bool interrupted;
    };
    const Case cases[] = {{0, false}, {kShortTimeoutMs, false}, {kShortTimeoutMs, true}};
    ASSERT_NE(port().OPENCOM(kLine), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeoutMs << " ms, interrupted " << c.interrupted);
        ASSERT_EQ(port().TIMEOUT(c.timeoutMs), 1);
        std::optional<SignalStorm> storm;
        if (c.interrupted)
            storm.emplace();
        const auto [got, tookMs] = timed(port().READBYTE);
        EXPECT_EQ(got, -1);
        EXPECT_GE(tookMs, c.timeoutMs);
        EXPECT_LT(tookMs, c.timeoutMs + kPromptlyMs);
        if (c.interrupted) {
            EXPECT_GE(storm->delivered(), 2) << "the wait was never interrupted";
        }
    }
}

TEST_F(PortTest, ZeroTimeoutReturnsWhatIsAlreadyThere)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(0), 1);
    ASSERT_TRUE(pty.boardSends({'z'}));
    ASSERT_TRUE(pty.inputReachedLine());
    EXPECT_EQ(port().READBYTE(), 'z');
    EXPECT_EQ(port().READBYTE(), -1);
}

TEST_F(PortTest, TimeoutSurvivesRefusalsAndReopening)
{
    constexpr int kKeptMs = PORT_DEFAULT_TIMEOUT_MS + 200; // so falling back to the default shows
    ASSERT_EQ(port().TIMEOUT(kKeptMs), 1);
    EXPECT_EQ(port().TIMEOUT(-1), 0);
    EXPECT_EQ(port().TIMEOUT(INT_MIN), 0);
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().CLOSECOM(), 1);
    ASSERT_NE(port().OPENCOM(kLine), 0);

    const auto [got, tookMs] = timed(port().READBYTE);
    EXPECT_EQ(got, -1);
    EXPECT_GE(tookMs, kKeptMs);
    EXPECT_LT(tookMs, kKeptMs + kPromptlyMs);
}

TEST_F(PortTest, ReadTimeoutIsTheDefaultUntilSet)
{
    ModuleCopy fresh;
    ASSERT_TRUE(fresh.loaded());
    ASSERT_NE(fresh->OPENCOM(kLine), 0);

    const auto [got, tookMs] = timed(fresh->READBYTE);
    EXPECT_EQ(got, -1);
    EXPECT_GE(tookMs, PORT_DEFAULT_TIMEOUT_MS);
    EXPECT_LT(tookMs, PORT_DEFAULT_TIMEOUT_MS + kPromptlyMs);
}

TEST_F(PortTest, SendGivesUpOnALineThatWillNotTakeTheByte)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(tcflow(pty.observer(), TCOOFF), 0);
    {
        SignalStorm storm;
        const auto [sent, tookMs] = timed([] { return port().SENDBYTE(0x55); });
        EXPECT_EQ(sent, 0);
        EXPECT_GE(tookMs, PORT_SEND_LIMIT_MS);
        EXPECT_LT(tookMs, PORT_SEND_LIMIT_MS + kPromptlyMs);
        EXPECT_GE(storm.delivered(), 2) << "the wait was never interrupted";
    }
    ASSERT_EQ(tcflow(pty.observer(), TCOON), 0);

    // The refused byte never went out.
    EXPECT_EQ(port().SENDBYTE(0x66), 1);
    EXPECT_EQ(pty.boardReceives(1), Bytes{0x66});
}

// --- Stale input ---

TEST_F(PortTest, InputFromBeforeOpenIsDiscarded)
{
    ASSERT_TRUE(pty.boardSends({'o', 'l', 'd', '\n'}));
    ASSERT_TRUE(pty.inputReachedLine());
    ASSERT_NE(port().OPENCOM(kLine), 0);

    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), -1);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(pty.boardSends({'A'}));
    EXPECT_EQ(port().READBYTE(), 'A');
}

TEST_F(PortTest, InputFromBeforeACommandIsNotItsAnswer)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);

    // A late answer to an earlier question, or noise, waiting unread.
    ASSERT_TRUE(pty.boardSends({'L'}));
    ASSERT_TRUE(pty.inputReachedLine());

    EXPECT_EQ(port().SENDBYTE('Q'), 1);
    ASSERT_EQ(pty.boardReceives(1), Bytes{'Q'});
    ASSERT_TRUE(pty.boardSends({'A'}));
    EXPECT_EQ(port().READBYTE(), 'A');
    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), -1);
}

// --- Hang-up ---

TEST_F(PortTest, HangUpEndsEveryWaitAtOnce)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    const int before = openDescriptorCount();

    pty.hangUp();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto [got, tookMs] = timed(port().READBYTE);
        EXPECT_EQ(got, -1);
        EXPECT_LT(tookMs, kPromptlyMs);
    }
    // Fails without a SIGPIPE taking the process down.
    EXPECT_EQ(port().SENDBYTE('x'), 0);

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(openDescriptorCount(), before - 2) << "the board's end and the module's";
    EXPECT_EQ(port().CLOSECOM(), 0);
}

// --- No line open ---

TEST_F(PortTest, CallsWithoutAnOpenLineAreHarmless)
{
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    for (const bool openedBefore : {false, true}) {
        SCOPED_TRACE(openedBefore ? "after a close" : "before any open");
        if (openedBefore) {
            ASSERT_NE(port().OPENCOM(kLine), 0);
            ASSERT_EQ(port().CLOSECOM(), 1);
        }
        EXPECT_EQ(port().CLOSECOM(), 0);
        EXPECT_EQ(port().SENDBYTE('x'), 0);
        const auto [got, tookMs] = timed(port().READBYTE);
        EXPECT_EQ(got, -1);
        EXPECT_LT(tookMs, kPromptlyMs);
    }
    EXPECT_TRUE(pty.nothingSentSoFar());
}

TEST_F(PortTest, CloseRestoresTheSettingsFromBeforeOpen)
{
    const termios before = pty.settings();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_FALSE(sameSettings(pty.settings(), before));

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_TRUE(sameSettings(pty.settings(), before));
}

} // namespace
