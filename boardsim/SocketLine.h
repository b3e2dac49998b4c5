// A TCP socket for the board: the program reaches it as socket://HOST:PORT, the raw-TCP line
// of ser2net and pyserial. Every byte on the connection is a byte on the line, both ways.
//
// One client at a time, as one program at a time holds a serial port: while a client is
// served the socket does not listen, so a second program's connect is refused at once
// instead of being accepted and dropped, or left waiting in the queue as if it had a line.
// When the client goes the socket listens again on the same address and port (SO_REUSEADDR,
// so the port's connection from before does not stand in the way). Close() takes the line
// away for good: the client sees the end of the stream, a later connect is refused.
//
// Linux only, as the rest of the board's program today.
#pragma once

#include "Line.h"

#include <cstdint>
#include <string>
#include <system_error>

#include <sys/socket.h>

namespace boardsim {

struct ListenAddress
{
    std::string host = "127.0.0.1"; // a name or a numeric address, IPv6 without brackets
    std::uint16_t port = 0;         // 0: a free one, chosen by the system
};

class SocketLine final : public Line
{
public:
    // Listens on the first of the host's addresses that takes the port. Throws
    // std::system_error: the socket calls' errno, or a name lookup's failure in
    // NameLookupCategory().
    explicit SocketLine(const ListenAddress& address);
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    // socket://127.0.0.1:5000, socket://[::1]:5000: the address and port actually bound.
    const std::string& Address() const override { return address_; }
    int Descriptor() const override { return client_ >= 0 ? client_ : listener_; }
    LineInput Read(short events, std::uint8_t* buffer, std::size_t size) override;
    ssize_t Write(const std::uint8_t* bytes, std::size_t count) override;
    void Close() override;

private:
    bool Listen(); // a fresh listening socket on bound_; false with errno set
    LineInput Accept();
    LineInput EndSession();

    sockaddr_storage bound_{};
    socklen_t boundLength_ = 0;
    int listener_ = -1; // while nobody is served
    int client_ = -1;   // while one is
    std::string address_;
};

// The errors of getaddrinfo(3), for a host that cannot be looked up.
const std::error_category& NameLookupCategory();

} // namespace boardsim
