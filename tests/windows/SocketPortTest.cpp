// The port library's contract under Wine over a line on the network: the real Port.dll with
// PORT_COM1=socket://127.0.0.1:PORT, the far end the board server's device server
// (host/DeviceServer.h), which bridges the connection to the virtual board's line as ser2net
// does. Where a raw connection cannot mean what a serial port does, the far end says so.
#include "HarnessWin.h"
#include "RemoteBoardClient.h"
#include "contract/PortContract.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class NetworkEnd final : public FarEnd
{
public:
    std::string error() const override { return error_.empty() ? board().error() : error_; }
    bool hangUpEndsReadsAtOnce() const override { return true; }
    // Nothing to put back: the library sets nothing on the line.
    bool closePutsBackEverySetting() const override { return true; }
    bool libraryKeepsTheLineSettings() const override { return false; }
    bool libraryHoldsTheLine() const override { return false; }
    bool lineIsThereBeforeOpen() const override { return false; }

    // The line is the device server's to set: no preset, unlike the serial harness.
    bool reset() override
    {
        error_.clear();
        if (!board().reset() || !board().answerQueries(false))
            return false;
        if (named_)
            return true;
        const auto port = board().serveOnNetwork();
        if (!port)
            return false;
        const std::string name = "socket://127.0.0.1:" + std::to_string(*port);
        named_ = _putenv_s("PORT_COM1", name.c_str()) == 0;
        if (!named_)
            error_ = "PORT_COM1 cannot be set";
        return named_;
    }

    bool send(const Bytes& bytes) override { return board().send(bytes); }
    Bytes received(std::size_t count) override { return board().received(count); }
    bool inputPending() override { return board().inputPending(); }

    bool outputCanBeHeldAtOnce() const override { return false; }
    bool holdOutput(bool) override
    {
        error_ = "a connection cannot hold the program's output at once";
        return false;
    }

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

    // The program's connections to the device server.
    int heldByProgram() override { return board().openers(); }

    bool answerQueriesWith(std::uint8_t inputs) override
    {
        return board().setInputs(inputs) && board().answerQueries(true);
    }

    ProbeResult openInAnotherProcess(const char* descriptor) override
    {
        return openInProbe(descriptor);
    }

private:
    std::string error_;
    bool named_ = false;
};

} // namespace

FarEnd& farEnd()
{
    static NetworkEnd end;
    return end;
}

std::filesystem::path portModulePath()
{
    return (programFolder() / PORT_MODULE_FROM_TEST).lexically_normal();
}
