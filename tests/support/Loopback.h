// Loopback.h - TCP ports on 127.0.0.1 for a test to put a line on the network at (POSIX only):
// a listener on a free port, and a port where every connection is refused. Nothing here is
// reachable from outside the machine.
#pragma once

#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct LoopbackPort
{
    int fd = -1;            // the test's socket on it, or -1 when none could be had
    std::uint16_t port = 0; // in host order

    std::string name() const { return "socket://127.0.0.1:" + std::to_string(port); }
};

namespace loopback_detail {

// A TCP socket bound to a free port on 127.0.0.1, set up by `prepare` before it is bound.
template <class Prepare> LoopbackPort bindFree(int flags, Prepare prepare)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        return {};
    prepare(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return {};
    }
    return {fd, ntohs(address.sin_port)};
}

} // namespace loopback_detail

// A listening socket on a free port of 127.0.0.1; `flags` are added to its type
// (SOCK_NONBLOCK). Accepted connections inherit the receive buffer size given, if any.
inline LoopbackPort listenOnLoopback(int backlog = 1, int flags = 0, int receiveBuffer = 0)
{
    LoopbackPort listener = loopback_detail::bindFree(flags, [receiveBuffer](int fd) {
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    });
    if (listener.fd >= 0 && listen(listener.fd, backlog) != 0) {
        close(listener.fd);
        return {};
    }
    return listener;
}

// A port of 127.0.0.1 held bound but not listening, so nothing else takes it while the test
// runs, and every connection to it is refused.
inline LoopbackPort refusingPort()
{
    return loopback_detail::bindFree(0, [](int) {});
}
