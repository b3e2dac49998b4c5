// The real Port.dll, loaded by path and looked up by name, on the virtual board's line: Wine maps
// COM1 (and COM255) to the board's pseudo-terminal, and the test steers and watches the board
// through RemoteBoard.
#include "portlib/Port.h"

#include "Frames.h"
#include "RemoteBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Settings = std::map<std::string, std::string>;

// A read time-out the tests never mean to sit out.
constexpr int kLongTimeoutMs = 5000;
// A read time-out the tests do sit out.
constexpr int kShortTimeoutMs = 300;

constexpr const char* kLine = "COM1:9600,N,8,1";
// Also on the board; beyond COM9 only the device namespace names a port.
constexpr const char* kHighLine = "COM255:9600,N,8,1";
// On nothing.
constexpr const char* kMissingPort = "COM200";
constexpr const char* kMissingLine = "COM200:9600,N,8,1";

// Exit statuses of the probe program.
constexpr DWORD kProbeRefused = 0;
constexpr DWORD kProbeOpened = 1;
constexpr DWORD kProbeLimitMs = 30000;

fs::path programFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

fs::path modulePath()
{
    return (programFolder() / PORT_MODULE_FROM_TEST).lexically_normal();
}

// The five entry points, looked up by name as the program's loader does.
class Module
{
public:
    explicit Module(const fs::path& path) : handle_(LoadLibraryA(path.string().c_str()))
    {
        if (handle_ == nullptr) {
            error_ = "cannot load " + path.string() + ": error " + std::to_string(GetLastError());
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
        FreeLibrary(handle_);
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
        // Through void (*)(): the generic function pointer type the cast may start from.
        const auto entry = reinterpret_cast<void (*)()>(GetProcAddress(handle_, name));
        if (entry == nullptr)
            error_ = std::string(name) + " missing";
        return reinterpret_cast<Proc>(entry);
    }

    HMODULE handle_;
    std::string error_;
};

Module& port()
{
    static Module module(modulePath());
    return module;
}

// A second instance of the module in this process: a copy under another name is loaded apart
// from the original and has state of its own.
class ModuleCopy
{
public:
    ModuleCopy()
    {
        std::error_code error;
        dir_ = fs::temp_directory_path(error) /
               ("portlib-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(dir_, error);
        if (error || !fs::copy_file(modulePath(), dir_ / "PortCopy.dll",
                                    fs::copy_options::overwrite_existing, error))
            return;
        module_.emplace(dir_ / "PortCopy.dll");
    }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    ~ModuleCopy()
    {
        module_.reset(); // unloaded before its file goes
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool loaded() const { return module_ && module_->loaded(); }
    Module* operator->() { return &*module_; }

private:
    fs::path dir_;
    std::optional<Module> module_;
};

// Result and duration in whole milliseconds (rounded down) of a call.
template <class Call> std::pair<int, long long> timed(Call call)
{
    const auto start = Clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return {result, took.count()};
}

bool portExists(const char* name)
{
    char target[1024];
    return QueryDosDeviceA(name, target, sizeof target) != 0;
}

// Runs the probe program, a fresh process loading the module itself: kProbeOpened when it could
// open `descriptor`, kProbeRefused when not, anything else when it could not run.
DWORD openInAnotherProcess(const char* descriptor)
{
    const std::string probe = (programFolder() / PORT_PROBE_NAME).string();
    std::string commandLine =
        "\"" + probe + "\" \"" + modulePath().string() + "\" \"" + descriptor + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(probe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return MAXDWORD;
    DWORD status = MAXDWORD;
    if (WaitForSingleObject(process.hProcess, kProbeLimitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, MAXDWORD);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

Settings expectedLine(int baud, int dataBits, char parity, int stopBits)
{
    return {{"speed", std::to_string(baud)},
            {"data", std::to_string(dataBits)},
            {"parity", std::string(1, parity)},
            {"stop", std::to_string(stopBits)},
            {"crtscts", "0"},
            {"ixon", "0"},
            {"ixoff", "0"}};
}

// The settings `expected` names, as `line` has them.
Settings part(const Settings& line, const Settings& expected)
{
    Settings seen;
    for (const auto& [name, value] : expected) {
        const auto found = line.find(name);
        seen[name] = found == line.end() ? "(missing)" : found->second;
    }
    return seen;
}

class PortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port().loaded()) << port().error();
        ASSERT_TRUE(board().reset()) << board().error();
        // The tests put bytes of their own on the line; a board answering a query among them
        // would add some.
        ASSERT_TRUE(board().answerQueries(false)) << board().error();
    }

    void TearDown() override { port().CLOSECOM(); }
};

// --- Opening ---

TEST_F(PortTest, SetsTheLineAsDescribedOrRefusesWhatTheDeviceCannotTake)
{
    struct Case
    {
        const char* descriptor;
        int baud;
        int dataBits;
        char parity;
        int stopBits;
    };
    const Case cases[] = {
        {"COM1:9600,N,8,1", 9600, 8, 'N', 1},   {"COM1:921600,N,8,2", 921600, 8, 'N', 2},
        {"COM1:19200,E,7,2", 19200, 7, 'E', 2}, {"com1:115200,o,5,1", 115200, 5, 'O', 1},
        {"COM1:110,N,6,1", 110, 6, 'N', 1},     {"COM1:57600,N,8,1", 57600, 8, 'N', 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        // Far from anything the library sets, so every change and its undoing show.
        ASSERT_TRUE(board().preset()) << board().error();
        const Settings before = board().line();
        const auto takes = board().takes(c.baud, c.dataBits, c.parity, c.stopBits);
        ASSERT_TRUE(takes.has_value()) << board().error();
        if (!*takes) {
            // A pseudo-terminal here carries only eight bits without parity.
            EXPECT_EQ(port().OPENCOM(c.descriptor), 0);
            EXPECT_EQ(board().line(), before);
            EXPECT_EQ(board().openers(), 0);
            continue;
        }
        ASSERT_NE(port().OPENCOM(c.descriptor), 0);
        EXPECT_GT(board().openers(), 0);
        const Settings expected = expectedLine(c.baud, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(part(board().line(), expected), expected);
        EXPECT_EQ(port().CLOSECOM(), 1);
    }
    // Whatever the device could take, the line is free and usable afterwards.
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

TEST_F(PortTest, PortsAboveNineOpenThroughTheDeviceNamespace)
{
    ASSERT_TRUE(portExists("COM255")) << "COM255 is not mapped to the board";
    ASSERT_NE(port().OPENCOM(kHighLine), 0);
    EXPECT_EQ(board().line()["speed"], "9600");
    EXPECT_EQ(port().SENDBYTE(0x42), 1);
    EXPECT_EQ(board().received(1), Bytes{0x42});
    EXPECT_EQ(port().CLOSECOM(), 1);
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
    const Settings before = board().line();

    EXPECT_EQ(port().OPENCOM("COM1:115200,N,8,2"), 0);
    EXPECT_EQ(port().OPENCOM(kHighLine), 0);
    EXPECT_EQ(board().line(), before);
    EXPECT_EQ(port().SENDBYTE(0x5A), 1);
    EXPECT_EQ(board().received(1), Bytes{0x5A});
}

TEST_F(PortTest, RefusedOpensLeaveNothingBehind)
{
    ASSERT_FALSE(portExists(kMissingPort)) << kMissingPort << " should be mapped to nothing";
    struct Case
    {
        const char* what;
        const char* descriptor;
    };
    const Case cases[] = {
        {"port mapped to nothing", kMissingLine},
        {"malformed descriptor", "COM1:9600,N,8"},
        {"port 0", "COM0:9600,N,8,1"},
        {"null descriptor", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(port().OPENCOM(c.descriptor), 0);
        EXPECT_EQ(board().openers(), 0);
        EXPECT_EQ(port().CLOSECOM(), 0);
    }
    // Nothing held on the line either.
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

// --- Bytes both ways ---

TEST_F(PortTest, SentBytesArriveExactlyAndInOrder)
{
    struct Case
    {
        int value;
        std::uint8_t onTheWire;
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
    EXPECT_EQ(board().received(expected.size()), expected);
}

TEST_F(PortTest, ReceivedBytesComeBackExactlyAndAtOnce)
{
    // Among them every byte a cooked line would act on: ^C ^D LF CR XON ^V XOFF ^Z ^\ DEL.
    const Bytes sent = {0x03, 0x04, 0x0A, 0x0D, 0x11, 0x16, 0x13,
                        0x1A, 0x1C, 0x7F, 0x00, 0x41, 0x80, 0xFF};
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(board().send(sent)) << board().error();

    std::vector<int> got;
    const auto [last, tookMs] = timed([&] {
        for (std::size_t i = 0; i < sent.size(); ++i)
            got.push_back(port().READBYTE());
        return got.back();
    });
    EXPECT_EQ(got, std::vector<int>(sent.begin(), sent.end()));
    EXPECT_LT(tookMs, kPromptlyMs);
}

TEST_F(PortTest, EachQueryGetsTheBoardsAnswer)
{
    ASSERT_TRUE(board().answerQueries(true)) << board().error();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    for (const std::uint8_t inputs : {0x00, 0x5A, 0xA5, 0xAA, 0x58, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(inputs));
        ASSERT_TRUE(board().setInputs(inputs)) << board().error();
        for (const int byte : ReadPort2Frame())
            EXPECT_EQ(port().SENDBYTE(byte), 1);
        EXPECT_EQ(port().READBYTE(), inputs);
    }
}

// --- Waiting ---

TEST_F(PortTest, ReadWithNothingWaitsOutItsTimeout)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    // Short ones too, and each a few times: a driver's coarse timer shows as an early return.
    for (const int timeoutMs : {0, 1, 16, 50, kShortTimeoutMs}) {
        ASSERT_EQ(port().TIMEOUT(timeoutMs), 1);
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(testing::Message() << timeoutMs << " ms, attempt " << attempt);
            const auto [got, tookMs] = timed(port().READBYTE);
            EXPECT_EQ(got, -1);
            EXPECT_GE(tookMs, timeoutMs);
            EXPECT_LT(tookMs, timeoutMs + kPromptlyMs);
        }
    }
}

TEST_F(PortTest, ZeroTimeoutReturnsWhatIsAlreadyThere)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(0), 1);
    ASSERT_TRUE(board().send({'z'})) << board().error();
    ASSERT_TRUE(board().inputPending()) << board().error();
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
    ASSERT_TRUE(board().holdOutput(true)) << board().error();
    const auto [sent, tookMs] = timed([] { return port().SENDBYTE(0x55); });
    EXPECT_EQ(sent, 0);
    EXPECT_GE(tookMs, PORT_SEND_LIMIT_MS);
    EXPECT_LT(tookMs, PORT_SEND_LIMIT_MS + kPromptlyMs);
    ASSERT_TRUE(board().holdOutput(false)) << board().error();

    // The refused byte never went out: it would have come first.
    EXPECT_EQ(port().SENDBYTE(0x66), 1);
    EXPECT_EQ(board().received(1), Bytes{0x66});
}

// --- Stale input ---

TEST_F(PortTest, InputFromBeforeOpenIsDiscarded)
{
    ASSERT_TRUE(board().send({'o', 'l', 'd', '\n'})) << board().error();
    ASSERT_TRUE(board().inputPending()) << board().error();
    ASSERT_NE(port().OPENCOM(kLine), 0);

    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), -1);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(board().send({'A'})) << board().error();
    EXPECT_EQ(port().READBYTE(), 'A');
}

TEST_F(PortTest, InputFromBeforeACommandIsNotItsAnswer)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);

    // A late answer to an earlier question, or noise, waiting unread.
    ASSERT_TRUE(board().send({'L'})) << board().error();
    ASSERT_TRUE(board().inputPending()) << board().error();

    EXPECT_EQ(port().SENDBYTE('Q'), 1);
    ASSERT_EQ(board().received(1), Bytes{'Q'});
    ASSERT_TRUE(board().send({'A'})) << board().error();
    EXPECT_EQ(port().READBYTE(), 'A');
    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), -1);
}

// --- Hang-up ---

TEST_F(PortTest, HangUpFailsTheLineWithoutHarm)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kShortTimeoutMs), 1);

    ASSERT_TRUE(board().hangUp()) << board().error();
    const auto [sent, sendMs] = timed([] { return port().SENDBYTE('x'); });
    EXPECT_EQ(sent, 0);
    EXPECT_LT(sendMs, kPromptlyMs);
    // A Windows driver fails the read at once; Wine only lets its time-out pass.
    const auto [got, readMs] = timed(port().READBYTE);
    EXPECT_EQ(got, -1);
    EXPECT_LT(readMs, kShortTimeoutMs + kPromptlyMs);

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(port().CLOSECOM(), 0);

    // Nothing of the lost line is held: a new one opens.
    ASSERT_TRUE(board().reset()) << board().error();
    EXPECT_NE(port().OPENCOM(kLine), 0);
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
    // Nothing went out: a marker sent now is the first byte the board gets.
    ASSERT_NE(port().OPENCOM(kLine), 0);
    EXPECT_EQ(port().SENDBYTE(0xA5), 1);
    EXPECT_EQ(board().received(1), Bytes{0xA5});
}

TEST_F(PortTest, CloseRestoresTheSettingsFromBeforeOpen)
{
    ASSERT_TRUE(board().preset()) << board().error();
    const Settings before = board().line();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_NE(board().line(), before);

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(board().line(), before);
    EXPECT_EQ(board().openers(), 0);
}

} // namespace
