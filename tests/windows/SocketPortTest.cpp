// The port library's contract under Wine over a line on the network: the real Port.dll with
// PORT_COM1=socket://127.0.0.1:PORT, the far end the board server's device server
// (host/DeviceServer.h), which bridges the connection to the virtual board's line as ser2net
// does. Where a raw connection cannot mean what a serial port does, the far end says so
// (onTheNetwork).
#include "HarnessWin.h"
#include "RemoteBoardClient.h"
#include "contract/PortContract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <winsock2.h>

namespace {

// Small, so that the program's end fills its queue quickly (holdOutput).
constexpr int kProgramQueue = 4096;
// How long a filled queue must stay full to count as full: the system moves what it can at
// once, and a little more soon after.
constexpr int kQueueSettledMs = 100;
// Socket handles are kernel handles: multiples of four, low in a process this small.
constexpr std::uintptr_t kHandleStep = 4;
constexpr std::uintptr_t kHandlesSearched = 1u << 16;

class NetworkEnd final : public FarEnd
{
public:
    std::string error() const override { return error_.empty() ? board().error() : error_; }
    bool hangUpEndsReadsAtOnce() const override { return true; }
    // Nothing to put back: the library sets nothing on the line.
    bool closePutsBackEverySetting() const override { return true; }
    bool onTheNetwork() const override { return true; }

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
        port_ = *port;
        const std::string name = "socket://127.0.0.1:" + std::to_string(port_);
        named_ = _putenv_s("PORT_COM1", name.c_str()) == 0;
        if (!named_)
            error_ = "PORT_COM1 cannot be set";
        return named_;
    }

    bool send(const Bytes& bytes) override { return board().send(bytes); }
    Bytes received(std::size_t count) override { return board().received(count); }
    bool inputPending() override { return board().inputPending(); }

    // The far end stops reading and the program's queue is filled behind its back, so the next
    // byte finds no room, as on a serial line after XOFF; released, the far end drops the filling.
    bool holdOutput(bool hold) override
    {
        if (!hold) {
            const bool resumed = board().holdOutput(false, filling_);
            filling_ = 0;
            return resumed;
        }
        const SOCKET program = programSocket();
        if (program == INVALID_SOCKET) {
            error_ = "the program's connection is not in this process";
            return false;
        }
        if (!board().holdOutput(true))
            return false;
        // A small queue, filled in large pieces, then ever smaller ones until not one byte more
        // fits; again after a pause, until the pause makes no room. The library's socket is
        // non-blocking already.
        if (setsockopt(program, SOL_SOCKET, SO_SNDBUF,
                       reinterpret_cast<const char*>(&kProgramQueue), sizeof kProgramQueue) != 0) {
            error_ = "cannot size the program's queue";
            return false;
        }
        static const char filling[65536] = {};
        for (std::size_t before = SIZE_MAX; before != filling_;) {
            before = filling_;
            for (int piece = sizeof filling; piece > 0; piece /= 2) {
                int put = 0;
                while ((put = ::send(program, filling, piece, 0)) > 0)
                    filling_ += static_cast<std::size_t>(put);
                if (WSAGetLastError() != WSAEWOULDBLOCK) {
                    error_ = "cannot fill the program's queue";
                    return false;
                }
            }
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(program, &writable);
            timeval pause{0, kQueueSettledMs * 1000};
            select(0, nullptr, &writable, nullptr, &pause);
        }
        return true;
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
    // The library's connection to the far end, found among this process's handles.
    SOCKET programSocket() const
    {
        for (std::uintptr_t handle = kHandleStep; handle < kHandlesSearched;
             handle += kHandleStep) {
            const auto candidate = static_cast<SOCKET>(handle);
            sockaddr_in peer{};
            int size = sizeof peer;
            if (getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
                peer.sin_family == AF_INET && ntohs(peer.sin_port) == port_)
                return candidate;
        }
        return INVALID_SOCKET;
    }

    std::string error_;
    bool named_ = false;
    int port_ = 0;
    std::size_t filling_ = 0;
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
