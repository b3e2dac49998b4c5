// What a failed call leaves behind, through the real module on a pseudo-terminal: its cause in
// errno, and with PORT_DEBUG set, exactly one line on standard error naming the entry point, the
// device where there is one, and the cause. Unset or empty, PORT_DEBUG costs no output at all,
// and a call that succeeds writes nothing either way.
#include "FailedCall.h"
#include "PortModule.h"
#include "PseudoTerminal.h"
#include "TempFolder.h"
#include "portlib/Port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The port number here and the one in kLineVariable have to agree, or the module would not look up
// the device that the tests set.
constexpr const char* kLine = "COM1:9600,N,8,1";
constexpr const char* kLineVariable = "PORT_COM1";
constexpr const char* kDebugVariable = "PORT_DEBUG";

// Loaded at first use and then shared by all tests in the program, so a line left open in one test
// would still be open in the next.
PortModule& port()
{
    static PortModule module(PORT_MODULE_PATH);
    return module;
}

// A fresh line: the module gets the device side through PORT_COM1; the master is the board's end.
class PseudoTerminal
{
public:
    // On failure device_ stays empty, which the tests check before they go on.
    PseudoTerminal()
    {
        if (auto ends = openPseudoTerminal()) {
            master_ = ends->master;
            device_ = ends->device;
        }
    }
    // A copy would close the same descriptors a second time.
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    ~PseudoTerminal()
    {
        if (holder_ >= 0)
            close(holder_);
        hangUp();
    }

    const std::string& device() const { return device_; }

    // Plays the other program from within this process. That works because a flock lock belongs to
    // the open file and not to the process, so the module's own open of the device meets it as a
    // stranger would. The descriptor is stored before the checks, so the destructor closes it even
    // if a later step fails.
    bool holdElsewhere()
    {
        holder_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return holder_ >= 0 && flock(holder_, LOCK_EX | LOCK_NB) == 0 &&
               ioctl(holder_, TIOCEXCL) == 0;
    }

    // A byte written to the master arrives as input on the device side.
    bool boardSends(unsigned char byte) { return write(master_, &byte, 1) == 1; }

    // Closing the master is what the module sees as the device going away. Setting -1 lets the
    // destructor call this again without closing a number that has since been reused.
    void hangUp()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int holder_ = -1;
    std::string device_;
};

class PortDebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port().loaded()) << port().error();
        ASSERT_FALSE(folder_.path().empty());
    }

    // Unsets PORT_DEBUG first, so that closing when no line is open, which counts as a failure,
    // prints nothing. The result is ignored for the same reason.
    void TearDown() override
    {
        unsetenv(kDebugVariable);
        port().CLOSECOM();
    }

    TempFolder folder_{"portlib-debug-"};
    // Refers into folder_, which must stay declared above it, as members are initialised in order
    // of declaration.
    const fs::path& dir_ = folder_.path();
};

// Runs each of the 12 cases with PORT_DEBUG unset, empty and "1", 36 runs in all, each on a new
// pseudo-terminal. Result and errno must be the same in all three settings; only the text written
// may differ.
TEST_F(PortDebugTest, EachFailureLeavesItsCauseAndWithPortDebugOneLine)
{
    const std::string missing = (dir_ / "no-such-device").string();
    const std::string regularFile = (dir_ / "not-a-tty").string();
    // The temporary stream creates an empty file and closes it at once: a path that exists but is
    // no terminal.
    ASSERT_TRUE(std::ofstream(regularFile).good());

    // An entry point called as a case asks, and what it returns when it fails.
    struct Call
    {
        const char* entry;
        int failed;
        std::function<int()> run;
    };
    const Call openLine{"OPENCOM", 0, [] { return port().OPENCOM(kLine); }};
    const Call openMalformed{"OPENCOM", 0, [] { return port().OPENCOM("COM1:9600,N,8"); }};
    const Call read{"READBYTE", PORT_NO_BYTE, [] { return port().READBYTE(); }};
    const Call send{"SENDBYTE", 0, [] { return port().SENDBYTE(0x55); }};
    const Call close{"CLOSECOM", 0, [] { return port().CLOSECOM(); }};
    const Call negativeTimeout{"TIMEOUT", 0, [] { return port().TIMEOUT(-5); }};

    const auto nothing = [](PseudoTerminal&) { return true; };
    const auto open = [](PseudoTerminal&) { return port().OPENCOM(kLine) != 0; };
    // A time-out of 0 lets the read give up at once, so the case costs no waiting.
    const auto openWithNothingToRead = [](PseudoTerminal&) {
        return port().OPENCOM(kLine) != 0 && port().TIMEOUT(0) != 0;
    };
    // The line has to be opened before the hang-up, since the failure wanted is that of a later
    // read or send and not of the open.
    const auto openThenHangUp = [](PseudoTerminal& pty) {
        const bool opened = port().OPENCOM(kLine) != 0;
        pty.hangUp();
        return opened;
    };
    const auto holdElsewhere = [](PseudoTerminal& pty) { return pty.holdElsewhere(); };
    // Exclusive mode refuses a second open itself; root passes it and meets the lock instead.
    const std::vector<int> held = {EBUSY, EWOULDBLOCK};

    struct Case
    {
        const char* what;
        std::string device; // what PORT_COM1 names; empty: the pseudo-terminal
        std::function<bool(PseudoTerminal&)> prepare;
        // A reference to one of the named objects above, which therefore have to live as long as
        // the table.
        const Call& call;
        std::vector<int> causes; // errno afterwards: any of these
        bool namesDevice;        // whether the debug line names the device
        const char* meaning;     // what the debug line says
    };
    const Case cases[] = {
        {"malformed descriptor", "", nothing, openMalformed, {EINVAL}, false, "not a descriptor"},
        {"missing device", missing, nothing, openLine, {ENOENT}, true, "no such device"},
        {"not a terminal", regularFile, nothing, openLine, {ENOTTY}, true, "not a serial port"},
        {"held by another program", "", holdElsewhere, openLine, held, true, "busy, another"},
        {"open while open", "", open, openLine, {EBUSY}, true, "already open"},
        {"read without a line", "", nothing, read, {EBADF}, false, "no line is open"},
        {"send without a line", "", nothing, send, {EBADF}, false, "no line is open"},
        {"close without a line", "", nothing, close, {EBADF}, false, "no line is open"},
        {"negative time-out", "", nothing, negativeTimeout, {EINVAL}, false, "negative time-out"},
        {"nothing to read", "", openWithNothingToRead, read, {ETIMEDOUT}, true, "timed out"},
        {"read after hang-up", "", openThenHangUp, read, {EIO}, true, "gone away"},
        {"send after hang-up", "", openThenHangUp, send, {EIO}, true, "gone away"},
    };

    for (const auto& c : cases) {
        // A null pointer means the variable is not set at all. The cast gives the list one element
        // type, which nullptr beside string literals would not have.
        for (const char* debug : {static_cast<const char*>(nullptr), "", "1"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", PORT_DEBUG "
                                            << (debug ? '"' + std::string(debug) + '"' : "unset"));
            PseudoTerminal pty;
            ASSERT_FALSE(pty.device().empty());
            const std::string device = c.device.empty() ? pty.device() : c.device;
            ASSERT_EQ(setenv(kLineVariable, device.c_str(), 1), 0);
            // Runs before PORT_DEBUG is set and outside observe(), so nothing that the preparation
            // does can end up in the captured text.
            ASSERT_TRUE(c.prepare(pty));
            if (debug != nullptr) {
                ASSERT_EQ(setenv(kDebugVariable, debug, 1), 0);
            }

            const Observed seen = observe(c.call.run);
            // Must come before CLOSECOM, which fails in the cases that leave no line open. The
            // close itself keeps the next run from meeting an open line and failing with EBUSY.
            unsetenv(kDebugVariable);
            port().CLOSECOM();

            EXPECT_EQ(seen.result, c.call.failed);
            EXPECT_NE(std::find(c.causes.begin(), c.causes.end(), seen.error), c.causes.end())
                << "errno " << seen.error;
            if (debug == nullptr || *debug == '\0') {
                EXPECT_EQ(seen.written, "");
                continue;
            }
            const std::string& line = seen.written;
            // Needed before the newline check: for an empty string size() - 1 wraps round to npos,
            // which is also what find() returns, so that check would pass.
            ASSERT_FALSE(line.empty());
            // The first newline is also the last character, which rules out both a second line and
            // an unfinished one.
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one whole line: " << line;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix such as "OPENCOM: ".
            EXPECT_EQ(line.rfind(std::string(c.call.entry) + ": ", 0), 0u) << line;
            // Compares two truth values, so a device named where there should be none fails as
            // well.
            EXPECT_EQ(line.find(device) != std::string::npos, c.namesDevice) << line;
            EXPECT_NE(line.find(c.meaning), std::string::npos) << line;
        }
    }
}

TEST_F(PortDebugTest, CallsThatSucceedWriteNothing)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.device().empty());
    ASSERT_EQ(setenv(kLineVariable, pty.device().c_str(), 1), 0);
    ASSERT_EQ(setenv(kDebugVariable, "1", 1), 0);

    struct Case
    {
        const char* what;
        std::function<int()> call;
        int result;
    };
    // A time-out far longer than the board takes to answer, never sat out.
    constexpr int kAnswerWithinMs = 5000;
    // The rows form one session and depend on their order: the send and the read need the line
    // that the first row opens, and the last row closes it. The read row first lets the board send
    // 'a'; if that write fails it returns -2, which cannot equal the expected 97.
    const Case cases[] = {
        {"open", [] { return port().OPENCOM(kLine); }, 1},
        {"time-out", [] { return port().TIMEOUT(kAnswerWithinMs); }, 1},
        {"send", [] { return port().SENDBYTE('q'); }, 1},
        {"read", [&] { return pty.boardSends('a') ? port().READBYTE() : -2; }, 'a'},
        {"close", [] { return port().CLOSECOM(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Observed seen = observe(c.call);
        EXPECT_EQ(seen.result, c.result);
        EXPECT_EQ(seen.written, "");
    }
}

} // namespace
