// The port library's contract, the same cases on every system: each harness links this file
// with its far end of the line (see PortContract.h).
#include "PortContract.h"

#include "Frames.h"

#include <climits>
#include <sstream>

LineSettings LineSettings::fromReport(const std::string& report)
{
    LineSettings line;
    line.whole = report;
    std::istringstream in(report);
    for (std::string word; in >> word;) {
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals + 1 == word.size())
            continue;
        const std::string name = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        if (name == "speed")
            line.baud = std::stoi(value);
        else if (name == "data")
            line.dataBits = std::stoi(value);
        else if (name == "parity")
            line.parity = value[0];
        else if (name == "stop")
            line.stopBits = std::stoi(value);
        else if (value == "0" || value == "1")
            line.flags[name] = value == "1";
    }
    return line;
}

PortModule& port()
{
    static PortModule module(portModulePath());
    return module;
}

namespace {

// What makes a line raw and free of flow control and modem control, as the library promises.
const std::map<std::string, bool> kRawLine = {
    {"crtscts", false}, {"ixon", false},   {"ixoff", false}, {"icrnl", false},  {"inlcr", false},
    {"igncr", false},   {"istrip", false}, {"opost", false}, {"icanon", false}, {"echo", false},
    {"isig", false},    {"iexten", false}, {"clocal", true}, {"cread", true},
};

// The flags of `wanted` that `line` reports, as it reports them.
std::map<std::string, bool> reported(const LineSettings& line,
                                     const std::map<std::string, bool>& wanted)
{
    std::map<std::string, bool> seen;
    for (const auto& [name, value] : wanted) {
        const auto found = line.flags.find(name);
        if (found != line.flags.end())
            seen[name] = found->second;
    }
    return seen;
}

// What closing the line puts back of `line`, as far as the far end says it does.
LineSettings putBackByClose(LineSettings line)
{
    if (!farEnd().closePutsBackEverySetting()) {
        line.flags.erase("clocal");
        line.whole.clear();
    }
    return line;
}

} // namespace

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
        const int heldBefore = line().heldByProgram();
        ASSERT_GE(heldBefore, 0) << line().error();
        if (line().onTheNetwork()) {
            // Checked, then carried by no setting: every well-formed descriptor opens the line.
            ASSERT_NE(port().OPENCOM(c.descriptor), 0);
            EXPECT_GT(line().heldByProgram(), heldBefore);
            EXPECT_EQ(port().CLOSECOM(), 1);
            continue;
        }
        const LineSettings before = settings();
        const auto takes = line().takes(c.baud, c.dataBits, c.parity, c.stopBits);
        ASSERT_TRUE(takes.has_value()) << line().error();
        if (!*takes) {
            // Some pseudo-terminals carry only eight bits without parity.
            EXPECT_EQ(port().OPENCOM(c.descriptor), 0);
            EXPECT_EQ(settings(), before);
            EXPECT_EQ(line().heldByProgram(), heldBefore);
            continue;
        }
        ASSERT_NE(port().OPENCOM(c.descriptor), 0);
        EXPECT_GT(line().heldByProgram(), heldBefore);

        const LineSettings now = settings();
        EXPECT_EQ(now.baud, c.baud);
        EXPECT_EQ(now.dataBits, c.dataBits);
        EXPECT_EQ(now.parity, c.parity);
        EXPECT_EQ(now.stopBits, c.stopBits);
        EXPECT_EQ(reported(now, kRawLine), kRawLine);

        EXPECT_EQ(port().CLOSECOM(), 1);
    }
    // Whatever the device could take, the line is free and usable afterwards.
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

TEST_F(PortTest, SecondOpenerIsRefusedUntilTheLineIsClosed)
{
    PortModuleCopy other(portModulePath());
    ASSERT_TRUE(other.loaded());

    ASSERT_NE(port().OPENCOM(kLine), 0);
    if (line().onTheNetwork()) {
        // One connection at a time is the server's rule: the library refuses no other opener,
        // and another opener's line is its own, closed without touching this one.
        EXPECT_EQ(line().openInAnotherProcess(kLine), ProbeResult::Opened);
        ASSERT_NE(other->OPENCOM(kLine), 0);
        EXPECT_EQ(other->CLOSECOM(), 1);
        EXPECT_EQ(port().SENDBYTE(0x5A), 1);
        EXPECT_EQ(line().received(1), Bytes{0x5A});
        return;
    }
    EXPECT_EQ(line().openInAnotherProcess(kLine), ProbeResult::Refused);
    EXPECT_EQ(other->OPENCOM(kLine), 0);

    ASSERT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(line().openInAnotherProcess(kLine), ProbeResult::Opened);
    ASSERT_NE(other->OPENCOM(kLine), 0);
    EXPECT_EQ(port().OPENCOM(kLine), 0);

    ASSERT_EQ(other->CLOSECOM(), 1);
    EXPECT_NE(port().OPENCOM(kLine), 0);
}

TEST_F(PortTest, OpenWhileOpenIsRefusedAndChangesNothing)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    const LineSettings before = settings();

    for (const char* descriptor : {"COM1:115200,E,7,2", "COM1:115200,N,8,2", kHighLine}) {
        SCOPED_TRACE(descriptor);
        EXPECT_EQ(port().OPENCOM(descriptor), 0);
        EXPECT_EQ(settings(), before);
    }
    EXPECT_EQ(port().SENDBYTE(0x5A), 1);
    EXPECT_EQ(line().received(1), Bytes{0x5A});
}

TEST_F(PortTest, RefusedOpensLeaveNothingBehind)
{
    const LineSettings before = settings();
    const int heldBefore = line().heldByProgram();
    ASSERT_GE(heldBefore, 0) << line().error();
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
        EXPECT_EQ(line().heldByProgram(), heldBefore);
        EXPECT_EQ(settings(), before);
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
    EXPECT_EQ(line().received(expected.size()), expected);
}

TEST_F(PortTest, ReceivedBytesComeBackExactlyAndAtOnce)
{
    // Among them every byte a cooked line would act on: ^C ^D LF CR XON ^V XOFF ^Z ^\ DEL.
    const Bytes sent = {0x03, 0x04, 0x0A, 0x0D, 0x11, 0x16, 0x13,
                        0x1A, 0x1C, 0x7F, 0x00, 0x41, 0x80, 0xFF};
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(line().send(sent)) << line().error();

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
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    // Like the real board, it answers only once it has the whole query.
    for (const std::uint8_t inputs : {0x00, 0x5A, 0xA5, 0xAA, 0x58, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(inputs));
        ASSERT_TRUE(line().answerQueriesWith(inputs)) << line().error();
        for (const int byte : ReadPort2Frame())
            EXPECT_EQ(port().SENDBYTE(byte), 1);
        EXPECT_EQ(port().READBYTE(), inputs);
    }
}

// --- Waiting ---

TEST_F(PortTest, ReadWithNothingWaitsOutItsTimeout)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    // Short ones too, and each a few times: a coarse timer shows as an early return.
    for (const int timeoutMs : {0, 1, 16, 50, kShortTimeoutMs}) {
        ASSERT_EQ(port().TIMEOUT(timeoutMs), 1);
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(testing::Message() << timeoutMs << " ms, attempt " << attempt);
            const auto [got, tookMs] = timed(port().READBYTE);
            EXPECT_EQ(got, PORT_NO_BYTE);
            EXPECT_GE(tookMs, timeoutMs);
            EXPECT_LT(tookMs, timeoutMs + kPromptlyMs);
        }
    }
}

TEST_F(PortTest, ZeroTimeoutReturnsWhatIsAlreadyThere)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(0), 1);
    ASSERT_TRUE(line().send({'z'})) << line().error();
    ASSERT_TRUE(line().inputPending()) << line().error();
    EXPECT_EQ(port().READBYTE(), 'z');
    EXPECT_EQ(port().READBYTE(), PORT_NO_BYTE);
}

// The kept time-out is below the default, so a fall back to the default shows as a read that
// outlasts it, without sitting out a second.
TEST_F(PortTest, TimeoutSurvivesRefusalsAndReopening)
{
    constexpr int kKeptMs = 0;
    ASSERT_EQ(port().TIMEOUT(kKeptMs), 1);
    EXPECT_EQ(port().TIMEOUT(-1), 0);
    EXPECT_EQ(port().TIMEOUT(INT_MIN), 0);
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().CLOSECOM(), 1);
    ASSERT_NE(port().OPENCOM(kLine), 0);

    const auto [got, tookMs] = timed(port().READBYTE);
    EXPECT_EQ(got, PORT_NO_BYTE);
    EXPECT_LT(tookMs, PORT_DEFAULT_TIMEOUT_MS);
}

// Sits out the default once: nothing shorter shows that it is not shorter.
TEST_F(PortTest, ReadTimeoutIsTheDefaultUntilSet)
{
    PortModuleCopy fresh(portModulePath());
    ASSERT_TRUE(fresh.loaded());
    ASSERT_NE(fresh->OPENCOM(kLine), 0);

    const auto [got, tookMs] = timed(fresh->READBYTE);
    EXPECT_EQ(got, PORT_NO_BYTE);
    EXPECT_GE(tookMs, PORT_DEFAULT_TIMEOUT_MS);
    EXPECT_LT(tookMs, PORT_DEFAULT_TIMEOUT_MS + kPromptlyMs);
}

TEST_F(PortTest, SendGivesUpOnALineThatWillNotTakeTheByte)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_TRUE(line().holdOutput(true)) << line().error();
    const auto [sent, tookMs] = timed([] { return port().SENDBYTE(0x55); });
    EXPECT_EQ(sent, 0);
    EXPECT_GE(tookMs, PORT_SEND_LIMIT_MS);
    EXPECT_LT(tookMs, PORT_SEND_LIMIT_MS + kPromptlyMs);
    ASSERT_TRUE(line().holdOutput(false)) << line().error();

    // The refused byte never went out: it would have come first.
    EXPECT_EQ(port().SENDBYTE(0x66), 1);
    EXPECT_EQ(line().received(1), Bytes{0x66});
}

// --- Stale input ---

TEST_F(PortTest, InputFromBeforeOpenIsDiscarded)
{
    // A line on the network is there only once the program connects: nothing waits on it before.
    if (!line().onTheNetwork()) {
        ASSERT_TRUE(line().send({'o', 'l', 'd', '\n'})) << line().error();
        ASSERT_TRUE(line().inputPending()) << line().error();
    }
    ASSERT_NE(port().OPENCOM(kLine), 0);

    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), PORT_NO_BYTE);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(line().send({'A'})) << line().error();
    EXPECT_EQ(port().READBYTE(), 'A');
}

TEST_F(PortTest, InputFromBeforeACommandIsNotItsAnswer)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);

    // A late answer to an earlier question, or noise, waiting unread.
    ASSERT_TRUE(line().send({'L'})) << line().error();
    ASSERT_TRUE(line().inputPending()) << line().error();

    EXPECT_EQ(port().SENDBYTE('Q'), 1);
    ASSERT_EQ(line().received(1), Bytes{'Q'});
    ASSERT_TRUE(line().send({'A'})) << line().error();
    EXPECT_EQ(port().READBYTE(), 'A');
    ASSERT_EQ(port().TIMEOUT(0), 1);
    EXPECT_EQ(port().READBYTE(), PORT_NO_BYTE);
}

// --- Hang-up ---

TEST_F(PortTest, HangUpFailsTheLineWithoutHarm)
{
    // Where a read may sit out its time-out after a hang-up, the time-out is one to sit out.
    const bool atOnce = line().hangUpEndsReadsAtOnce();
    const int readTimeoutMs = atOnce ? kLongTimeoutMs : kShortTimeoutMs;
    const int readBoundMs = atOnce ? kPromptlyMs : kShortTimeoutMs + kPromptlyMs;
    const int heldBefore = line().heldByProgram();
    ASSERT_GE(heldBefore, 0) << line().error();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(readTimeoutMs), 1);

    ASSERT_TRUE(line().hangUp()) << line().error();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto [got, readMs] = timed(port().READBYTE);
        EXPECT_EQ(got, PORT_NO_BYTE);
        EXPECT_LT(readMs, readBoundMs);
    }
    // Fails without a signal (SIGPIPE) taking the process down.
    const auto [sent, sendMs] = timed([] { return port().SENDBYTE('x'); });
    EXPECT_EQ(sent, 0);
    EXPECT_LT(sendMs, kPromptlyMs);

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(line().heldByProgram(), heldBefore) << "the library still holds the lost line";
    EXPECT_EQ(port().CLOSECOM(), 0);

    // Nothing of the lost line is held: a new one opens.
    ASSERT_TRUE(line().reset()) << line().error();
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
        EXPECT_EQ(got, PORT_NO_BYTE);
        EXPECT_LT(tookMs, kPromptlyMs);
    }
    // Nothing went out: a marker sent now is the first byte the board gets.
    ASSERT_NE(port().OPENCOM(kLine), 0);
    EXPECT_EQ(port().SENDBYTE(0xA5), 1);
    EXPECT_EQ(line().received(1), Bytes{0xA5});
}

TEST_F(PortTest, CloseRestoresTheSettingsFromBeforeOpen)
{
    const LineSettings before = settings();
    const int heldBefore = line().heldByProgram();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    if (!line().onTheNetwork()) {
        ASSERT_NE(settings(), before);
    }

    EXPECT_EQ(port().CLOSECOM(), 1);
    EXPECT_EQ(putBackByClose(settings()), putBackByClose(before));
    EXPECT_EQ(line().heldByProgram(), heldBefore);
}
