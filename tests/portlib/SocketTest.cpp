// The port library's contract on a line on the network: the real module, loaded by path, gets
// socket://127.0.0.1:N through PORT_COMn, and the test plays the server that serves the line (as
// ser2net in raw mode does) on a listener of its own. What a raw connection cannot mean the same
// (line settings, the exclusive hold, input from before the open) the far end says through
// onTheNetwork(). Then what is a socket's own: bytes leave one by one at once, bytes the server
// sent before it closed are still read, and the next open connects afresh.
#include "Loopback.h"
#include "OpenProbe.h"
#include "ProcessStats.h"
#include "QueryAnswerer.h"
#include "contract/PortContract.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Small, so that a program's end that stops sending fills its queue quickly (holdOutput).
constexpr int kServerReceiveBuffer = 4096;
// How long a filled queue must stay full to count as full: the kernel moves what it can at once,
// and a little more soon after.
constexpr int kQueueSettledMs = 100;

// Waits up to `ms` for `events` on `fd`, riding out signals.
bool ready(int fd, short events, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watch{fd, events, 0};
        const int got = poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0;
    }
}

// The far end of a line on the network: the server's listener on 127.0.0.1, and the connection it
// accepted from the module. The module's own socket is found in this process by its addresses,
// as the pseudo-terminal harness opens a descriptor of its own on the module's device.
class ServerEnd final : public FarEnd
{
public:
    ~ServerEnd() override { retire(); }

    std::string error() const override { return error_; }
    bool hangUpEndsReadsAtOnce() const override { return true; }
    bool closePutsBackEverySetting() const override { return true; }
    bool onTheNetwork() const override { return true; }

    bool reset() override
    {
        retire();
        listener_ = listenOnLoopback(SOMAXCONN, SOCK_NONBLOCK, kServerReceiveBuffer);
        refusing_ = refusingPort();
        if (listener_.fd < 0 || refusing_.fd < 0)
            return failed("no port on 127.0.0.1");
        return setenv("PORT_COM1", listener_.name().c_str(), 1) == 0 &&
               setenv("PORT_COM255", listener_.name().c_str(), 1) == 0 &&
               setenv("PORT_COM200", refusing_.name().c_str(), 1) == 0;
    }

    bool send(const Bytes& bytes) override
    {
        return (accepted() && ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                  static_cast<ssize_t>(bytes.size())) ||
               failed("the server could not send");
    }

    // Like the server's serial line, the bytes of one connection after another, in order.
    Bytes received(std::size_t count) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kPromptlyMs);
        while (received_.size() < count) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int leftMs = static_cast<int>(std::max<long long>(left.count(), 0));
            if (!accepted(leftMs) || !ready(connection_, POLLIN, leftMs))
                break;
            std::uint8_t byte = 0;
            const ssize_t got = recv(connection_, &byte, 1, 0);
            if (got == 0) {
                close(connection_); // the program closed it: the next is the next opener's
                connection_ = -1;
                continue;
            }
            if (got != 1)
                break;
            received_.push_back(byte);
        }
        return received_;
    }

    bool inputPending() override
    {
        const int program = programSocket();
        return (program >= 0 && ready(program, POLLIN, kPromptlyMs)) || failed("nothing pending");
    }

    // The server stops reading and the program's queue is filled behind its back, so the next
    // byte finds no room, as on a serial line after XOFF; released, the server drops the filling.
    bool holdOutput(bool hold) override
    {
        const int program = programSocket();
        if (program < 0)
            return false;
        if (!hold) {
            char dropped[65536];
            while (filling_ > 0) {
                if (!ready(connection_, POLLIN, kLongTimeoutMs))
                    return failed("the filling did not come");
                const ssize_t got =
                    recv(connection_, dropped, std::min(sizeof dropped, filling_), 0);
                if (got <= 0)
                    return failed("the connection ended");
                filling_ -= static_cast<std::size_t>(got);
            }
            return true;
        }
        // A small queue that does not grow, filled in large pieces, then ever smaller ones until
        // not one byte more fits; again after a pause, until the pause makes no room.
        const int queue = kServerReceiveBuffer;
        if (setsockopt(program, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue) != 0)
            return failed("cannot size the program's queue");
        static const char filling[65536] = {};
        for (std::size_t before = SIZE_MAX; before != filling_;) {
            before = filling_;
            for (std::size_t piece = sizeof filling; piece > 0; piece /= 2) {
                ssize_t put = 0;
                while ((put = ::send(program, filling, piece, MSG_DONTWAIT | MSG_NOSIGNAL)) > 0)
                    filling_ += static_cast<std::size_t>(put);
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return failed("cannot fill the program's queue");
            }
            ready(program, POLLOUT, kQueueSettledMs);
        }
        return true;
    }

    // The server closes the connection, as ser2net does when it stops; it keeps listening.
    bool hangUp() override
    {
        answerer_.stop();
        if (!accepted())
            return false;
        // Whatever came in is read first, so the close is a plain end rather than a reset.
        std::uint8_t byte = 0;
        while (recv(connection_, &byte, 1, MSG_DONTWAIT) == 1)
            received_.push_back(byte);
        close(connection_);
        connection_ = -1;
        return true;
    }

    std::optional<LineSettings> settings() override
    {
        failed("a line on the network has no settings");
        return std::nullopt;
    }

    std::optional<bool> takes(int, int, char, int) override
    {
        failed("a line on the network has no settings");
        return std::nullopt;
    }

    // Every descriptor of this process but the server's own counts: a leak of any kind shows.
    int heldByProgram() override
    {
        int own = answerer_.ownDescriptors();
        for (const int fd : {listener_.fd, refusing_.fd, connection_})
            own += fd >= 0 ? 1 : 0;
        return openDescriptorCount() - own;
    }

    bool answerQueriesWith(std::uint8_t inputs) override
    {
        answerer_.stop();
        if (!accepted())
            return false;
        return answerer_.start(connection_, inputs) || failed("pipe");
    }

    ProbeResult openInAnotherProcess(const char* descriptor) override
    {
        return openInAFreshProcess(descriptor);
    }

    // A socket's own cases look closer.

    // The module's socket on this line in this process, or -1.
    int programSocket()
    {
        if (!accepted())
            return -1;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (getsockname(connection_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(connection_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            failed("the connection has no addresses");
            return -1;
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            const int fd = std::atoi(entry.path().filename().c_str());
            struct stat status
            {};
            if (fd == connection_ || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
                continue;
            sockaddr_storage itsLocal{};
            sockaddr_storage itsPeer{};
            socklen_t itsLocalLength = sizeof itsLocal;
            socklen_t itsPeerLength = sizeof itsPeer;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&itsLocal), &itsLocalLength) == 0 &&
                getpeername(fd, reinterpret_cast<sockaddr*>(&itsPeer), &itsPeerLength) == 0 &&
                itsLocalLength == peerLength && itsPeerLength == localLength &&
                std::memcmp(&itsLocal, &peer, peerLength) == 0 &&
                std::memcmp(&itsPeer, &local, localLength) == 0)
                return fd;
        }
        failed("the module holds no socket on the line");
        return -1;
    }

    // The program closed the connection: the server reads its end within kPromptlyMs.
    bool connectionEnded()
    {
        if (!accepted())
            return false;
        char byte = 0;
        return (ready(connection_, POLLIN, kPromptlyMs) && recv(connection_, &byte, 1, 0) == 0) ||
               failed("the connection still stands");
    }

    // The server lets the connection it has go and takes the next, as it does when the program
    // opens the line again.
    bool acceptNext()
    {
        answerer_.stop();
        if (connection_ >= 0)
            close(connection_);
        connection_ = -1;
        return accepted();
    }

private:
    bool failed(const std::string& why)
    {
        error_ = why + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }

    // The connection the program made, accepted the first time the server needs it.
    bool accepted(int waitMs = kPromptlyMs)
    {
        if (connection_ >= 0)
            return true;
        if (!ready(listener_.fd, POLLIN, waitMs))
            return failed("no connection came");
        connection_ = accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0 || failed("accept");
    }

    void retire()
    {
        answerer_.stop();
        for (int* fd : {&connection_, &listener_.fd, &refusing_.fd}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        received_.clear();
        filling_ = 0;
    }

    LoopbackPort listener_;
    LoopbackPort refusing_;
    int connection_ = -1;
    Bytes received_;
    std::size_t filling_ = 0; // bytes put in the program's queue by holdOutput
    QueryAnswerer answerer_;
    std::string error_;
};

ServerEnd& server()
{
    static ServerEnd end;
    return end;
}

} // namespace

FarEnd& farEnd()
{
    return server();
}

std::filesystem::path portModulePath()
{
    return PORT_MODULE_PATH;
}

namespace {

// --- A socket's own ---

TEST_F(PortTest, EachByteLeavesAtOnceOnItsOwn)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    const int program = server().programSocket();
    ASSERT_GE(program, 0) << server().error();
    // Not held back to go with the next byte (Nagle): a query's two bytes would otherwise wait
    // for the far end's acknowledgement of the first.
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(program, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);

    Bytes sent;
    for (const std::uint8_t byte : {0xAA, 0x58, 0xAA, 0x55, 0x08}) {
        ASSERT_EQ(port().SENDBYTE(byte), 1);
        sent.push_back(byte);
        ASSERT_EQ(server().received(sent.size()), sent) << "before the next byte was sent";
    }
}

TEST_F(PortTest, BytesSentBeforeTheServerClosedAreReadThenTheLineHasHungUp)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_EQ(port().TIMEOUT(kLongTimeoutMs), 1);
    ASSERT_TRUE(server().send({0x21, 0x00, 0xFF})) << server().error();
    ASSERT_TRUE(server().hangUp()) << server().error();

    for (const int expected : {0x21, 0x00, 0xFF})
        EXPECT_EQ(port().READBYTE(), expected);
    // Then every read ends at once, far inside its time-out, and so does a send.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto [got, tookMs] = timed(port().READBYTE);
        EXPECT_EQ(got, PORT_NO_BYTE);
        EXPECT_LT(tookMs, kPromptlyMs);
    }
    EXPECT_EQ(port().SENDBYTE(0xAA), 0);
    EXPECT_EQ(port().CLOSECOM(), 1);

    // The server still listens: the next open connects afresh and is served.
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_TRUE(server().acceptNext()) << server().error();
    ASSERT_TRUE(server().answerQueriesWith(0x5A)) << server().error();
    for (const int byte : ReadPort2Frame())
        EXPECT_EQ(port().SENDBYTE(byte), 1);
    EXPECT_EQ(port().READBYTE(), 0x5A);
}

TEST_F(PortTest, CloseLetsTheConnectionGo)
{
    const int heldBefore = server().heldByProgram();
    ASSERT_NE(port().OPENCOM(kLine), 0);
    ASSERT_GE(server().programSocket(), 0) << server().error();
    ASSERT_EQ(port().CLOSECOM(), 1);
    // A server that serves one connection at a time is free for the next program.
    EXPECT_TRUE(server().connectionEnded()) << server().error();
    EXPECT_EQ(server().heldByProgram(), heldBefore);
}

// The module's socket must not leak into programs it starts.
TEST_F(PortTest, LineIsClosedOnExec)
{
    ASSERT_NE(port().OPENCOM(kLine), 0);
    const int program = server().programSocket();
    ASSERT_GE(program, 0) << server().error();
    EXPECT_NE(fcntl(program, F_GETFD) & FD_CLOEXEC, 0);
}

} // namespace
