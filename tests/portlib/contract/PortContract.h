// PortContract.h - the port library's contract as one list of cases (PortContract.cpp), run on
// each system by a harness that provides the far end of the line.
//
// The harness (one per system) defines farEnd() and portModulePath(). The cases drive the real
// library through port() and watch the line through the far end: what reached it, what waits
// on the program's end, how the line is set, what the program's side holds. Where the systems
// honestly differ, the far end says so through a named property, and the cases ask it.
#pragma once

#include "Bounds.h"
#include "PortModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The line that the far end's reset() puts on COM1 and COM255.
inline constexpr const char* kLine = "COM1:9600,N,8,1";
inline constexpr const char* kHighLine = "COM255:9600,N,8,1";
// A port mapped to nothing.
inline constexpr const char* kMissingLine = "COM200:9600,N,8,1";

// The line's settings as the program's end has them.
struct LineSettings
{
    int baud = 0;
    int dataBits = 0;
    char parity = '?'; // N, E or O
    int stopBits = 0;
    // Whether each reported flag is set: crtscts ixon ixoff icrnl inlcr igncr istrip opost
    // icanon echo isig iexten clocal cread (the termios names).
    std::map<std::string, bool> flags;
    // Everything the far end can read of the settings, so any change shows.
    std::string whole;

    // Read from a far end's report: "speed=B data=D parity=P stop=S name=0|1 ...".
    static LineSettings fromReport(const std::string& report);

    bool operator==(const LineSettings&) const = default;
};

// As the far end reported them, in a failure's message.
inline void PrintTo(const LineSettings& line, std::ostream* out)
{
    *out << '"' << line.whole << '"';
}

enum class ProbeResult
{
    Refused,
    Opened,
    Failed // the probe could not run
};

class FarEnd
{
public:
    virtual ~FarEnd() = default;

    // Why the last call failed.
    virtual std::string error() const = 0;

    // --- Properties: where the systems honestly differ ---

    // Whether a read on a line that has hung up fails at once; otherwise it may wait out its
    // time-out first (Wine does).
    virtual bool hangUpEndsReadsAtOnce() const = 0;
    // Whether closing the line puts back every setting the far end can read; otherwise only
    // what a Windows line state carries (speed, framing, flow control, raw or not), and the
    // modem-control flag (clocal) and the rest stay as the system set them (Wine's way).
    virtual bool closePutsBackEverySetting() const = 0;
    // Whether the line is a raw connection on the network (socket://HOST:PORT) rather than a
    // serial device. Such a line carries no settings (the server keeps its serial line as it
    // configured it), so every well-formed descriptor opens it and there is nothing to read back
    // or put back; one opener at a time is the server's rule, not the library's; and there is no
    // line before the program connects, so nothing can wait on it before the open. A serial
    // device unless the harness says otherwise.
    virtual bool onTheNetwork() const { return false; }

    // --- The line ---

    // A new line, nothing received or pending, set unlike the library would set it, that kLine
    // and kHighLine name; kMissingLine names nothing.
    virtual bool reset() = 0;
    // Puts bytes on the line towards the program.
    virtual bool send(const Bytes& bytes) = 0;
    // Everything received since reset(), once `count` bytes have come or kPromptlyMs passed.
    virtual Bytes received(std::size_t count) = 0;
    // Whether bytes wait unread on the program's end, within kPromptlyMs.
    virtual bool inputPending() = 0;
    // The program's end stops sending (as after XOFF), or sends again.
    virtual bool holdOutput(bool hold) = 0;
    // The line goes away, as an unplugged adapter's would.
    virtual bool hangUp() = 0;
    // The line's settings; nothing when they cannot be read.
    virtual std::optional<LineSettings> settings() = 0;
    // Whether the line keeps this speed and framing; nothing when the far end cannot tell.
    virtual std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits) = 0;
    // A count of what the program's side holds (the far end's own handles left out) that
    // anything the library left open would raise; -1 when it cannot be counted.
    virtual int heldByProgram() = 0;
    // From now on the far end answers each read-port-2 query with `inputs`, once it has it.
    virtual bool answerQueriesWith(std::uint8_t inputs) = 0;

    // --- The program's side ---

    // A fresh process loads the library and tries to open `descriptor`.
    virtual ProbeResult openInAnotherProcess(const char* descriptor) = 0;
};

// Provided by the harness.
FarEnd& farEnd();
std::filesystem::path portModulePath();

// The module under test, loaded once for the whole run.
PortModule& port();

// Result and duration in whole milliseconds (rounded down) of a call.
template <class Call> std::pair<int, long long> timed(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return {result, took.count()};
}

class PortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port().loaded()) << port().error();
        ASSERT_TRUE(farEnd().reset()) << farEnd().error();
    }

    void TearDown() override { port().CLOSECOM(); }

    static FarEnd& line() { return farEnd(); }

    // The line's settings, failing the test when they cannot be read. A line on the network has
    // none, so none change.
    static LineSettings settings()
    {
        if (line().onTheNetwork())
            return {};
        auto now = line().settings();
        EXPECT_TRUE(now.has_value()) << line().error();
        return now.value_or(LineSettings{});
    }
};
