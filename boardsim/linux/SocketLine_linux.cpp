#include "SocketLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <system_error>
#include <unistd.h>

namespace boardsim {

namespace {

// One waiting connect at most: the socket stops listening as soon as it is taken.
constexpr int Backlog = 1;
// What a hang-up reads of a client's unsent bytes, at most, so a client that floods the line
// cannot hold it up.
constexpr int DrainChunks = 64;

class NameLookup final : public std::error_category
{
public:
    const char* name() const noexcept override { return "getaddrinfo"; }
    std::string message(int code) const override { return ::gai_strerror(code); }
};

void CloseIfOpen(LineHandle& fd)
{
    if (fd != NoLineHandle)
        ::close(fd);
    fd = NoLineHandle;
}

// 127.0.0.1:5000, [::1]:5000
std::string Numeric(const sockaddr_storage& address, socklen_t length)
{
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                      sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return address.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                         : std::string(host) + ":" + port;
}

} // namespace

struct SocketLine::Bound
{
    sockaddr_storage address{};
    socklen_t length = 0;
};

bool IsIpv6Address(const std::string& text)
{
    in6_addr numeric{};
    return ::inet_pton(AF_INET6, text.c_str(), &numeric) == 1;
}

const std::error_category& NameLookupCategory()
{
    static const NameLookup category;
    return category;
}

SocketLine::SocketLine(const ListenAddress& address) : bound_(std::make_unique<Bound>())
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found)) {
        if (error == EAI_SYSTEM)
            throw std::system_error(errno, std::generic_category(), "getaddrinfo");
        throw std::system_error(error, NameLookupCategory(), address.host);
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, ::freeaddrinfo);
    int error = EADDRNOTAVAIL;
    for (const addrinfo* candidate = found; candidate != nullptr && listener_ == NoLineHandle;
         candidate = candidate->ai_next) {
        if (candidate->ai_addrlen > sizeof bound_->address)
            continue;
        std::memcpy(&bound_->address, candidate->ai_addr, candidate->ai_addrlen);
        bound_->length = candidate->ai_addrlen;
        if (!Listen())
            error = errno;
    }
    if (listener_ == NoLineHandle)
        throw std::system_error(error, std::generic_category(), "listen");
    // Port 0 became a real one: listening again later takes that same port.
    bound_->length = sizeof bound_->address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound_->address), &bound_->length);
    address_ = "socket://" + Numeric(bound_->address, bound_->length);
}

SocketLine::~SocketLine()
{
    Close();
}

bool SocketLine::Listen()
{
    listener_ = ::socket(bound_->address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ == NoLineHandle)
        return false;
    const int on = 1;
    // The port is taken again while the last client's connection still holds it (or lingers
    // in TIME_WAIT after a hang-up). On Linux this does not let anyone else listen on a port
    // that is listened on.
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::1] means that address only, not IPv4 as well, whatever the system's default.
    if (bound_->address.ss_family == AF_INET6)
        ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&bound_->address), bound_->length) ==
            0 &&
        ::listen(listener_, Backlog) == 0)
        return true;
    const int error = errno;
    CloseIfOpen(listener_);
    errno = error;
    return false;
}

LineInput SocketLine::Read(std::uint8_t* buffer, std::size_t size)
{
    if (client_ == NoLineHandle)
        return Accept();
    const ssize_t count = ::recv(client_, buffer, size, 0);
    if (count > 0)
        return {LineInput::Kind::Bytes, std::size_t(count)};
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return {};
    return EndSession(); // the end of the stream, or a reset
}

LineInput SocketLine::Accept()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int client = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
        // A client that gave up before it was taken is no fault of the line's.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return {};
        Close();
        return {LineInput::Kind::Lost};
    }
    // A frame's bytes and a one-byte reply go out at once, as on a serial line.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // No longer listening: a second program's connect is refused while this one is served.
    CloseIfOpen(listener_);
    client_ = client;
    return {LineInput::Kind::ClientCame, 0, Numeric(peer, length)};
}

LineInput SocketLine::EndSession()
{
    CloseIfOpen(client_);
    if (!Listen()) {
        // Someone else took the port meanwhile: the board cannot be reached there any more.
        Close();
        return {LineInput::Kind::Lost};
    }
    return {LineInput::Kind::ClientLeft};
}

std::optional<std::size_t> SocketLine::Write(const std::uint8_t* bytes, std::size_t count)
{
    if (client_ == NoLineHandle)
        return std::nullopt; // a reply or noise with nobody to hear it is lost, as on a line
    // A client gone meanwhile is an error here, not SIGPIPE; the next read ends its session.
    const ssize_t sent = ::send(client_, bytes, count, MSG_NOSIGNAL);
    if (sent >= 0)
        return std::size_t(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return std::nullopt;
}

void SocketLine::Close()
{
    if (client_ != NoLineHandle) {
        // The end of the stream first; bytes left unread at close would make it a reset.
        ::shutdown(client_, SHUT_WR);
        std::uint8_t unread[256];
        for (int chunk = 0; chunk < DrainChunks; ++chunk)
            if (::recv(client_, unread, sizeof unread, MSG_DONTWAIT) <= 0)
                break;
    }
    CloseIfOpen(client_);
    CloseIfOpen(listener_);
}

} // namespace boardsim
