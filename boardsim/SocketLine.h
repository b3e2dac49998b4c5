// A TCP socket for the board: the program reaches it as socket://HOST:PORT, the raw-TCP line
// of ser2net and pyserial. Every byte on the connection is a byte on the line, both ways.
//
// One client at a time, as one program at a time holds a serial port: while a client is
// served the socket does not listen, so a second program's connect is refused at once
// instead of being accepted and dropped, or left waiting in the queue as if it had a line.
// When the client goes the socket listens again on the same address and port, so that the
// port's connection from before does not stand in the way, yet nobody else may listen there
// too (SO_REUSEADDR on Linux, SO_EXCLUSIVEADDRUSE on Windows, where SO_REUSEADDR would let
// another program take the port over). Close() takes the line away for good: the client sees
// the end of the stream, a later connect is refused.
//
// One file per system: linux/SocketLine_linux.cpp (POSIX sockets), win32/SocketLine_win.cpp
// (Winsock).
#pragma once

#include "Line.h"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace boardsim {

class SocketLine final : public Line
{
public:
    // Listens on the first of the host's addresses that takes the port. Throws
    // std::system_error: the socket calls' error, or a name lookup's failure in
    // NameLookupCategory(). A port that is taken compares equal to std::errc::address_in_use.
    explicit SocketLine(const ListenAddress& address);
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    // socket://127.0.0.1:5000, socket://[::1]:5000: the address and port actually bound.
    const std::string& Address() const override { return address_; }
    bool IsOpen() const override { return Handle() != NoLineHandle; }
    LineHandle Handle() const override { return client_ != NoLineHandle ? client_ : listener_; }
    LineInput Read(std::uint8_t* buffer, std::size_t size) override;
    std::optional<std::size_t> Write(const std::uint8_t* bytes, std::size_t count) override;
    void Close() override;

private:
    struct Bound; // the address listened on, as the system's socket calls take it

    bool Listen(); // a fresh listening socket on bound_; false with the system's error kept
    LineInput Accept();
    LineInput EndSession();

    std::unique_ptr<Bound> bound_;
    LineHandle listener_ = NoLineHandle; // while nobody is served
    LineHandle client_ = NoLineHandle;   // while one is
    std::string address_;
};

// Whether text is a numeric IPv6 address (::1), as the brackets of [::1]:5000 must hold.
bool IsIpv6Address(const std::string& text);

// The errors of getaddrinfo, for a host that cannot be looked up.
const std::error_category& NameLookupCategory();

} // namespace boardsim
