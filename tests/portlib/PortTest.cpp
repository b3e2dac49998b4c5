// The port library's contract on Linux: the real module, loaded by path, on a pseudo-terminal.
// The module gets the device side through PORT_COMn; the test plays the board on the master and
// watches the device side through a descriptor of its own. Then what is Linux's own: the
// PORT_COMn variables, devices that are no terminal, close-on-exec, and waits that signals
// interrupt.
#include "LineReport.h"
#include "OpenProbe.h"
#include "ProcessStats.h"
#include "PseudoTerminal.h"
#include "QueryAnswerer.h"
#include "TempFolder.h"
#include "TerminalRequests.h"
#include "contract/PortContract.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The line's far end on a pseudo-terminal: the board's end is the master; `observer` is the
// test's own descriptor on the module's end, opened before the module's, to see what reached
// the line and how it is set.
class PseudoTerminalEnd final : public FarEnd
{
public:
    ~PseudoTerminalEnd() override { retire(); }

    std::string error() const override { return error_; }
    bool hangUpEndsReadsAtOnce() const override { return true; }
    bool closePutsBackEverySetting() const override { return true; }

    bool reset() override
    {
        retire();
        const auto ends = openPseudoTerminal();
        if (!ends)
            return failed("no pseudo-terminal");
        master_ = ends->master;
        device_ = ends->device;
        observer_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (observer_ < 0)
            return failed("cannot open " + device_);
        const termios unlike = settingsUnlikeTheModules();
        if (tcsetattr(observer_, TCSANOW, &unlike) != 0)
            return failed("cannot set " + device_);
        const std::string missing = device_ + ".missing";
        return setenv("PORT_COM1", device_.c_str(), 1) == 0 &&
               setenv("PORT_COM255", device_.c_str(), 1) == 0 &&
               setenv("PORT_COM200", missing.c_str(), 1) == 0;
    }

    bool send(const Bytes& bytes) override
    {
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ||
               failed("the board could not send");
    }

    Bytes received(std::size_t count) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kPromptlyMs);
        while (received_.size() < count) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watch{master_, POLLIN, 0};
            const int ready =
                poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            std::uint8_t byte = 0;
            if (read(master_, &byte, 1) != 1)
                break;
            received_.push_back(byte);
        }
        return received_;
    }

    bool inputPending() override
    {
        pollfd watch{observer_, POLLIN, 0};
        return (poll(&watch, 1, kPromptlyMs) == 1 && (watch.revents & POLLIN) != 0) ||
               failed("nothing pending");
    }

    bool holdOutput(bool hold) override
    {
        return tcflow(observer_, hold ? TCOOFF : TCOON) == 0 || failed("tcflow");
    }

    bool hangUp() override
    {
        answerer_.stop();
        if (master_ >= 0)
            close(master_);
        master_ = -1;
        return true;
    }

    std::optional<LineSettings> settings() override
    {
        termios now{};
        if (tcgetattr(observer_, &now) != 0) {
            failed("tcgetattr");
            return std::nullopt;
        }
        return LineSettings::fromReport(lineReport(now));
    }

    std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits) override
    {
        const auto speed = speedCode(baud);
        const auto framing = framingBits(dataBits, parity, stopBits);
        const auto kept = speed && framing ? lineTakes(observer_, *speed, *framing) : std::nullopt;
        if (!kept)
            failed("cannot try that speed and framing");
        return kept;
    }

    // Every descriptor of this process but the far end's own counts: a leak of any kind shows.
    int heldByProgram() override
    {
        int own = answerer_.ownDescriptors();
        for (const int fd : {master_, observer_})
            own += fd >= 0 ? 1 : 0;
        return openDescriptorCount() - own;
    }

    bool answerQueriesWith(std::uint8_t inputs) override
    {
        answerer_.stop();
        return answerer_.start(master_, inputs) || failed("pipe");
    }

    ProbeResult openInAnotherProcess(const char* descriptor) override
    {
        return openInAFreshProcess(descriptor);
    }

    // Linux's own cases look closer.
    const std::string& device() const { return device_; }
    int observer() const { return observer_; }

private:
    bool failed(const std::string& why)
    {
        error_ = why + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }

    // Far from what the module sets, so every change and its undoing show. Echo stays off so
    // the board never hears its own bytes back.
    termios settingsUnlikeTheModules() const
    {
        termios t{};
        tcgetattr(observer_, &t);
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

    void retire()
    {
        answerer_.stop();
        if (observer_ >= 0)
            close(observer_);
        observer_ = -1;
        hangUp();
        received_.clear();
    }

    int master_ = -1;
    int observer_ = -1;
    std::string device_;
    Bytes received_;
    QueryAnswerer answerer_;
    std::string error_;
};

PseudoTerminalEnd& pty()
{
    static PseudoTerminalEnd end;
    return end;
}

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

} // namespace

FarEnd& farEnd()
{
    return pty();
}

std::filesystem::path portModulePath()
{
    return PORT_MODULE_PATH;
}

namespace {

// --- Linux's own: which device a port is, and what else the module does with it ---

TEST_F(PortTest, PortNumberPicksItsOwnVariable)
{
    ASSERT_EQ(setenv("PORT_COM1", "/dev/null", 1), 0);
    for (const char* number : {"12", "256"}) {
        const std::string variable = std::string("PORT_COM") + number;
        const std::string descriptor = std::string("COM") + number + ":9600,N,8,1";
        SCOPED_TRACE(descriptor);
        ASSERT_EQ(setenv(variable.c_str(), pty().device().c_str(), 1), 0);
        EXPECT_NE(port().OPENCOM(descriptor.c_str()), 0);
        EXPECT_EQ(port().CLOSECOM(), 1);
        unsetenv(variable.c_str());
    }
}

// The control bits a line's framing is asked with, by their termios names.
std::string framingNames(tcflag_t cflag)
{
    const std::pair<tcflag_t, const char*> sizes[] = {
        {CS5, "CS5"}, {CS6, "CS6"}, {CS7, "CS7"}, {CS8, "CS8"}};
    const std::pair<tcflag_t, const char*> flags[] = {{PARENB, "PARENB"},
                                                      {PARODD, "PARODD"},
                                                      {CSTOPB, "CSTOPB"},
                                                      {CMSPAR, "CMSPAR"},
                                                      {CRTSCTS, "CRTSCTS"}};
    std::string names;
    for (const auto& [size, name] : sizes)
        if ((cflag & CSIZE) == size)
            names = name;
    for (const auto& [flag, name] : flags)
        if (cflag & flag)
            names += std::string(" ") + name;
    return names;
}

// A pseudo-terminal keeps neither parity nor fewer than eight data bits, so the contract's case
// sees those rows refused; what the module asked the device for shows whatever the device keeps.
TEST_F(PortTest, AsksTheDeviceForTheDescribedSpeedAndFraming)
{
    struct Row
    {
        const char* descriptor;
        speed_t speed;
        tcflag_t framing;
    };
    const Row rows[] = {
        {"COM1:9600,N,8,1", B9600, CS8},
        {"COM1:9600,E,8,1", B9600, CS8 | PARENB},
        {"COM1:9600,O,8,1", B9600, CS8 | PARENB | PARODD},
        {"COM1:921600,N,8,2", B921600, CS8 | CSTOPB},
        {"COM1:19200,E,7,2", B19200, CS7 | PARENB | CSTOPB},
        {"COM1:4800,O,7,1", B4800, CS7 | PARENB | PARODD},
        {"COM1:1200,N,7,1", B1200, CS7},
        {"COM1:110,N,6,1", B110, CS6},
        {"COM1:2400,E,6,2", B2400, CS6 | PARENB | CSTOPB},
        {"COM1:600,O,6,1", B600, CS6 | PARENB | PARODD},
        {"com1:115200,o,5,1", B115200, CS5 | PARENB | PARODD},
        {"COM1:300,N,5,2", B300, CS5 | CSTOPB},
        {"COM1:57600,e,5,1", B57600, CS5 | PARENB},
        {"COM1:38400,N,8,1", B38400, CS8},
        {"COM1:230400,N,8,1", B230400, CS8},
        {"COM1:460800,N,8,1", B460800, CS8},
    };
    // Mark and space parity and hardware flow control are never asked for.
    constexpr tcflag_t kAsked = CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS;
    const std::filesystem::path module = std::filesystem::canonical(portModulePath());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.descriptor);
        forgetTerminalRequests();
        port().OPENCOM(row.descriptor); // refused where the device does not keep it
        port().CLOSECOM();

        std::vector<termios> asked;
        for (const TerminalRequest& request : terminalRequests()) {
            std::error_code error;
            if (std::filesystem::equivalent(request.caller, module, error))
                asked.push_back(request.settings);
        }
        ASSERT_FALSE(asked.empty()) << "the module set nothing";
        EXPECT_EQ(framingNames(asked[0].c_cflag & kAsked), framingNames(row.framing));
        EXPECT_EQ(cfgetispeed(&asked[0]), row.speed);
        EXPECT_EQ(cfgetospeed(&asked[0]), row.speed);
    }
}

TEST_F(PortTest, DevicesThatAreNoTerminalAreRefusedLeavingNothingBehind)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string regularFile = (folder.path() / "not-a-tty").string();
    ASSERT_TRUE(std::ofstream(regularFile).good());

    for (const std::string& device :
         {std::string("/dev/null"), regularFile, folder.path().string()}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(setenv("PORT_COM1", device.c_str(), 1), 0);
        const int before = openDescriptorCount();
        EXPECT_EQ(port().OPENCOM(kLine), 0);
        EXPECT_EQ(openDescriptorCount(), before);
        EXPECT_EQ(port().CLOSECOM(), 0);
    }
    // Nothing held on the line either.
    ASSERT_EQ(setenv("PORT_COM1", pty().device().c_str(), 1), 0);
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

// The module's own descriptor on the device must not leak into programs it starts.
TEST_F(PortTest, LineIsClosedOnExec)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    const auto onDevice = descriptorsOn(pty().device());
    ASSERT_EQ(onDevice.size(), 2u) << "the observer's and the module's";
    const int moduleFd = onDevice[0] == pty().observer() ? onDevice[1] : onDevice[0];
    EXPECT_NE(fcntl(moduleFd, F_GETFD) & FD_CLOEXEC, 0);
}

// --- Linux's own: signals that interrupt the waits neither shorten nor lengthen them ---

TEST_F(PortTest, ReadWaitsOutItsTimeoutThroughSignals)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kShortTimeoutMs), 1);
    SignalStorm storm;
    const auto [got, tookMs] = timed(port().READBYTE);
    EXPECT_EQ(got, PORT_NO_BYTE);
    EXPECT_GE(tookMs, kShortTimeoutMs);
    EXPECT_LT(tookMs, kShortTimeoutMs + kPromptlyMs);
    EXPECT_GE(storm.delivered(), 2) << "the wait was never interrupted";
}

TEST_F(PortTest, SendGivesUpThroughSignals)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_TRUE(pty().holdOutput(true)) << pty().error();
    SignalStorm storm;
    const auto [sent, tookMs] = timed([] { return port().SENDBYTE(0x55); });
    EXPECT_EQ(sent, 0);
    EXPECT_GE(tookMs, PORT_SEND_LIMIT_MS);
    EXPECT_LT(tookMs, PORT_SEND_LIMIT_MS + kPromptlyMs);
    EXPECT_GE(storm.delivered(), 2) << "the wait was never interrupted";
}

} // namespace
