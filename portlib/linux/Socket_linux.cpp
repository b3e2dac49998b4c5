// Socket_linux.cpp - a line on the network: a raw TCP connection to socket://HOST:PORT, as a
// device server or ser2net in raw mode serves a serial line.

#include "Backend.h"
#include "Io_linux.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace portlib::backend {
namespace {

constexpr int kNoFd = -1;
// What errno says after a name that does not resolve: getaddrinfo has codes of its own.
constexpr int kNoSuchHost = ENXIO;
// A peer that closed: the line has hung up, as a terminal's does.
constexpr int kHungUp = EIO;

// Writing to a connection the peer has closed must fail, not raise SIGPIPE in the program.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size)
{
    return send(fd, data, size, MSG_NOSIGNAL);
}

class SocketLine final : public Line
{
public:
    explicit SocketLine(int fd) : fd_(fd) {}
    ~SocketLine() override { close(fd_); }

    // Bytes the peer sent before it closed still come, one by one; then every read fails at
    // once, as on a terminal that hung up.
    Status readByte(int timeoutMs, unsigned char& byte) override
    {
        const Deadline deadline(timeoutMs);
        for (;;) {
            if (ended_)
                return fail("recv", kHungUp);
            const ssize_t got = recv(fd_, &byte, 1, 0);
            if (got == 1)
                return {};
            if (got == 0) {
                ended_ = true;
                continue;
            }
            const ErrorKind kind = errorKind(errno);
            if (kind == ErrorKind::Interrupted)
                continue;
            if (kind != ErrorKind::WouldBlock)
                return fail("recv");
            if (const Status ready = waitFor(fd_, POLLIN, deadline, "recv"); !ready.ok())
                return ready;
        }
    }

    // A socket has no flush of its input: what is there is read and dropped. A peer that has
    // closed takes no more commands.
    Status discardInput() override
    {
        unsigned char dropped[256];
        for (;;) {
            const ssize_t got = recv(fd_, dropped, sizeof dropped, MSG_DONTWAIT);
            if (got > 0)
                continue;
            if (got == 0) {
                ended_ = true;
                return fail("recv", kHungUp);
            }
            const ErrorKind kind = errorKind(errno);
            if (kind == ErrorKind::Interrupted)
                continue;
            if (kind == ErrorKind::WouldBlock)
                return ended_ ? fail("recv", kHungUp) : Status{};
            return fail("recv");
        }
    }

    Status writeByte(unsigned char byte) override
    {
        if (ended_)
            return fail("send", kHungUp);
        return writeAll(fd_, &byte, 1, Deadline(PORT_SEND_LIMIT_MS), sendWithoutSignal, "send");
    }

private:
    int fd_;
    bool ended_ = false; // the peer has closed
};

// One address tried within the deadline: the connected socket, or kNoFd and why not.
int connectTo(const addrinfo& address, const Deadline& deadline, Failure& why)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
    if (fd < 0) {
        why = fail("socket");
        return kNoFd;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        // Interrupted or not, a non-blocking connect goes on by itself.
        if (errno != EINPROGRESS && errno != EINTR) {
            why = fail("connect");
            close(fd);
            return kNoFd;
        }
        if (const Status ready = waitFor(fd, POLLOUT, deadline, "connect");
            !ready.ok() && ready.failure().kind == ErrorKind::TimedOut) {
            why = ready.failure();
            close(fd);
            return kNoFd;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            why = fail("connect", error);
            close(fd);
            return kNoFd;
        }
    }
    return fd;
}

} // namespace

Status openSocket(const SocketAddress& address, std::unique_ptr<Line>& opened)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Bounded by the resolver's own time-outs (resolv.conf), not by ours.
    if (const int resolved =
            getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
        resolved != 0) {
        if (resolved == EAI_SYSTEM)
            return fail("getaddrinfo");
        return Failure{ErrorKind::HostNotFound, kNoSuchHost, "getaddrinfo"};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

    // One bound for the whole open, however many addresses the name has.
    const Deadline deadline(PORT_CONNECT_LIMIT_MS);
    Failure why{ErrorKind::HostNotFound, kNoSuchHost, "getaddrinfo"};
    int fd = kNoFd;
    for (const addrinfo* each = found; each != nullptr && fd == kNoFd; each = each->ai_next) {
        fd = connectTo(*each, deadline, why);
        if (why.kind == ErrorKind::TimedOut)
            break;
    }
    if (fd == kNoFd)
        return why;
    auto line = std::make_unique<SocketLine>(fd);

    // Each command byte leaves at once, not held back to be sent with the next.
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return fail("setsockopt(TCP_NODELAY)");
    if (const Status discarded = line->discardInput(); !discarded.ok())
        return discarded;
    opened = std::move(line);
    return {};
}

} // namespace portlib::backend
