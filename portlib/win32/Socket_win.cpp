// Socket_win.cpp - a line on the network on Winsock: a raw TCP connection to socket://HOST:PORT,
// as a device server or ser2net in raw mode serves a serial line.

#include "Backend.h"
#include "Io_win.h"

#include <memory>
#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace portlib::backend {
namespace {

// The one code the caller gets for a name that does not resolve, whichever way the resolver
// said no.
constexpr SystemError kNoSuchHost = WSAHOST_NOT_FOUND;
// A peer that closed: the line has hung up.
constexpr SystemError kHungUp = WSAECONNRESET;
// Our own clock ended a read or a send, as on a communications port.
constexpr SystemError kOutOfTime = ERROR_TIMEOUT;
// Our own clock ended a connect: what a blocking connect would have said.
constexpr SystemError kConnectOutOfTime = WSAETIMEDOUT;
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

Failure failSocket(const char* call)
{
    return fail(call, static_cast<SystemError>(WSAGetLastError()));
}

// Winsock is started by the first line that needs it and stopped with the last one, never while
// the module loads, so loading the library costs nothing and unloading it leaves nothing.
class Winsock
{
public:
    Winsock() : started_(WSAStartup(kWinsockVersion, &data_)) {}
    ~Winsock()
    {
        if (started_ == 0)
            WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

    Status status() const
    {
        if (started_ != 0)
            return fail("WSAStartup", static_cast<SystemError>(started_));
        return {};
    }

private:
    WSADATA data_{};
    int started_;
};

// A socket closed when this goes, unless released.
class OwnedSocket
{
public:
    explicit OwnedSocket(SOCKET socket) : socket_(socket) {}
    ~OwnedSocket()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    SOCKET get() const { return socket_; }
    SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

private:
    SOCKET socket_;
};

enum class Await
{
    Input,
    Output,
    // Windows shows a failed connect among the exceptions, not as writable.
    Connected
};

// Waits until `what` is possible on `socket` or the deadline passes, which fails `waiting`
// with `outOfTime`. select rather than WSAPoll: on older Windows 10, WSAPoll never reports a
// refused connect.
Status waitFor(SOCKET socket, Await what, const Deadline& deadline, const char* waiting,
               SystemError outOfTime)
{
    for (;;) {
        const int remainingMs = deadline.remainingMs();
        timeval limit{remainingMs / 1000, (remainingMs % 1000) * 1000};
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        if (what == Await::Input)
            FD_SET(socket, &readable);
        else
            FD_SET(socket, &writable);
        if (what == Await::Connected)
            FD_SET(socket, &failed);
        // The first argument is ignored on Windows.
        const int ready = select(0, &readable, &writable, &failed, &limit);
        if (ready > 0)
            return {};
        if (ready == 0) {
            if (deadline.remainingMs() == 0)
                return fail(waiting, outOfTime);
            continue;
        }
        const Failure why = failSocket("select");
        if (why.kind != ErrorKind::Interrupted)
            return why;
    }
}

class SocketLine final : public Line
{
public:
    SocketLine(std::unique_ptr<Winsock> winsock, SOCKET socket)
        : winsock_(std::move(winsock)), socket_(socket)
    {}
    ~SocketLine() override { closesocket(socket_); }

    // Bytes the peer sent before it closed still come, one by one; then every read fails at
    // once.
    Status readByte(int timeoutMs, unsigned char& byte) override
    {
        const Deadline deadline(timeoutMs);
        for (;;) {
            if (ended_)
                return fail("recv", kHungUp);
            const int got = recv(socket_, reinterpret_cast<char*>(&byte), 1, 0);
            if (got == 1)
                return {};
            if (got == 0) {
                ended_ = true;
                continue;
            }
            const Failure why = failed("recv");
            if (why.kind == ErrorKind::Interrupted)
                continue;
            if (why.kind != ErrorKind::WouldBlock)
                return why;
            if (const Status ready = waitFor(socket_, Await::Input, deadline, "recv", kOutOfTime);
                !ready.ok())
                return ready;
        }
    }

    // A socket has no flush of its input: what is there is read and dropped, the socket being
    // non-blocking. A peer that has closed takes no more commands.
    Status discardInput() override
    {
        char dropped[256];
        for (;;) {
            const int got = recv(socket_, dropped, sizeof dropped, 0);
            if (got > 0)
                continue;
            if (got == 0) {
                ended_ = true;
                return fail("recv", kHungUp);
            }
            const Failure why = failed("recv");
            if (why.kind == ErrorKind::Interrupted)
                continue;
            if (why.kind == ErrorKind::WouldBlock)
                return ended_ ? fail("recv", kHungUp) : Status{};
            return why;
        }
    }

    Status writeByte(unsigned char byte) override
    {
        const Deadline deadline(PORT_SEND_LIMIT_MS);
        for (;;) {
            if (ended_)
                return fail("send", kHungUp);
            if (send(socket_, reinterpret_cast<const char*>(&byte), 1, 0) == 1)
                return {};
            const Failure why = failed("send");
            if (why.kind == ErrorKind::Interrupted)
                continue;
            if (why.kind != ErrorKind::WouldBlock)
                return why;
            if (const Status ready = waitFor(socket_, Await::Output, deadline, "send", kOutOfTime);
                !ready.ok())
                return ready;
        }
    }

private:
    // The last call's failure; a connection reset or aborted is over for good.
    Failure failed(const char* call)
    {
        const Failure why = failSocket(call);
        if (why.kind == ErrorKind::Gone)
            ended_ = true;
        return why;
    }

    std::unique_ptr<Winsock> winsock_; // outlives the socket
    SOCKET socket_;
    bool ended_ = false; // the peer has closed
};

// One address tried within the deadline: the connected socket, or INVALID_SOCKET and why not.
SOCKET connectTo(const addrinfo& address, const Deadline& deadline, Failure& why)
{
    // Not inherited by programs this process starts, as the communications port is not.
    OwnedSocket socket(WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                  nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET) {
        why = failSocket("socket");
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0) {
        why = failSocket("ioctlsocket(FIONBIO)");
        return INVALID_SOCKET;
    }
    if (connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        if (const Failure started = failSocket("connect"); started.kind != ErrorKind::WouldBlock) {
            why = started;
            return INVALID_SOCKET;
        }
        if (const Status ready =
                waitFor(socket.get(), Await::Connected, deadline, "connect", kConnectOutOfTime);
            !ready.ok()) {
            why = ready.failure();
            return INVALID_SOCKET;
        }
        int error = 0;
        int length = sizeof error;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                       &length) != 0) {
            why = failSocket("getsockopt(SO_ERROR)");
            return INVALID_SOCKET;
        }
        if (error != 0) {
            why = fail("connect", static_cast<SystemError>(error));
            return INVALID_SOCKET;
        }
    }
    return socket.release();
}

} // namespace

Status openSocket(const SocketAddress& address, std::unique_ptr<Line>& opened)
{
    auto winsock = std::make_unique<Winsock>();
    if (const Status started = winsock->status(); !started.ok())
        return started;

    // No AI_ADDRCONFIG: Windows does not count loopback as configured, so with it a machine
    // without a network could not reach a device server on itself.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Bounded by the resolver's own time-outs, not by ours.
    if (const int resolved =
            getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
        resolved != 0) {
        const Failure why = fail("getaddrinfo", static_cast<SystemError>(resolved));
        if (why.kind == ErrorKind::HostNotFound)
            return Failure{ErrorKind::HostNotFound, kNoSuchHost, "getaddrinfo"};
        return why;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

    // One bound for the whole open, however many addresses the name has.
    const Deadline deadline(PORT_CONNECT_LIMIT_MS);
    Failure why{ErrorKind::HostNotFound, kNoSuchHost, "getaddrinfo"};
    SOCKET socket = INVALID_SOCKET;
    for (const addrinfo* each = found; each != nullptr && socket == INVALID_SOCKET;
         each = each->ai_next) {
        socket = connectTo(*each, deadline, why);
        if (why.kind == ErrorKind::TimedOut)
            break;
    }
    if (socket == INVALID_SOCKET)
        return why;
    auto line = std::make_unique<SocketLine>(std::move(winsock), socket);

    // Each command byte leaves at once, not held back to be sent with the next.
    const BOOL on = TRUE;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        return failSocket("setsockopt(TCP_NODELAY)");
    if (const Status discarded = line->discardInput(); !discarded.ok())
        return discarded;
    opened = std::move(line);
    return {};
}

} // namespace portlib::backend
