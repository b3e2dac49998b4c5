// The port library's contract under Wine: the real Port.dll, loaded by path, on the virtual
// board's line. Wine maps COM1 and COM255 to the board's pseudo-terminal; the test steers and
// watches the board through RemoteBoardClient. Then what is Windows' own: ports above COM9,
// which only the device namespace names.
#include "RemoteBoardClient.h"
#include "contract/PortContract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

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

bool portExists(const char* name)
{
    char target[1024];
    return QueryDosDeviceA(name, target, sizeof target) != 0;
}

// The line's far end: the board server on the other side of Wine.
class RemoteBoardEnd final : public FarEnd
{
public:
    std::string error() const override { return error_.empty() ? board().error() : error_; }
    // A Windows driver fails the read at once; Wine only lets its time-out pass.
    bool hangUpEndsReadsAtOnce() const override { return false; }
    // Wine puts back the line state it was given, not the termios it found.
    bool closePutsBackEverySetting() const override { return false; }

    // The tests put bytes of their own on the line; a board answering a query among them would
    // add some, so it answers only when asked to.
    bool reset() override
    {
        error_ = portExists(kMissingPort)
                     ? std::string(kMissingPort) + " should be mapped to nothing"
                     : "";
        return error_.empty() && board().reset() && board().answerQueries(false) &&
               board().preset();
    }
    bool send(const Bytes& bytes) override { return board().send(bytes); }
    Bytes received(std::size_t count) override { return board().received(count); }
    bool inputPending() override { return board().inputPending(); }
    bool holdOutput(bool hold) override { return board().holdOutput(hold); }
    bool hangUp() override { return board().hangUp(); }

    std::optional<LineSettings> settings() override
    {
        const auto report = board().line();
        if (!report)
            return std::nullopt;
        return LineSettings::fromReport(*report);
    }

    std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits) override
    {
        return board().takes(baud, dataBits, parity, stopBits);
    }

    // Wine keeps a descriptor on the device for each handle open on it.
    int heldByProgram() override { return board().openers(); }

    bool answerQueriesWith(std::uint8_t inputs) override
    {
        return board().setInputs(inputs) && board().answerQueries(true);
    }

    ProbeResult openInAnotherProcess(const char* descriptor) override
    {
        const std::string probe = (programFolder() / PORT_PROBE_NAME).string();
        std::string commandLine =
            "\"" + probe + "\" \"" + portModulePath().string() + "\" \"" + descriptor + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(probe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process))
            return ProbeResult::Failed;
        DWORD status = MAXDWORD;
        if (WaitForSingleObject(process.hProcess, kProbeLimitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &status);
        else
            TerminateProcess(process.hProcess, MAXDWORD);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return status == kProbeOpened    ? ProbeResult::Opened
               : status == kProbeRefused ? ProbeResult::Refused
                                         : ProbeResult::Failed;
    }

private:
    // kMissingLine's port.
    static constexpr const char* kMissingPort = "COM200";

    std::string error_;
};

} // namespace

FarEnd& farEnd()
{
    static RemoteBoardEnd end;
    return end;
}

std::filesystem::path portModulePath()
{
    return (programFolder() / PORT_MODULE_FROM_TEST).lexically_normal();
}

namespace {

// --- Windows' own: beyond COM9 only the device namespace names a port ---

TEST_F(PortTest, PortsAboveNineOpenThroughTheDeviceNamespace)
{
    ASSERT_TRUE(portExists("COM255")) << "COM255 is not mapped to the board";
    ASSERT_NE(port().OPENCOM(kHighLine), 0);
    EXPECT_EQ(settings().baud, 9600);
    EXPECT_EQ(port().SENDBYTE(0x42), 1);
    EXPECT_EQ(line().received(1), Bytes{0x42});
    EXPECT_EQ(port().CLOSECOM(), 1);
}

} // namespace
