#include "SocketLine.h"

#include "Winsock_win.h"

#include <cstring>
#include <memory>

#include <winsock2.h>
#include <ws2tcpip.h>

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
    std::string message(int code) const override { return WindowsMessage(DWORD(code)); }
};

void CloseIfOpen(LineHandle& socket)
{
    if (socket != NoLineHandle)
        ::closesocket(socket);
    socket = NoLineHandle;
}

bool SetNonBlocking(SOCKET socket)
{
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

// 127.0.0.1:5000, [::1]:5000
std::string Numeric(const sockaddr_storage& address, int length)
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
    Winsock winsock; // for as long as the line
    sockaddr_storage address{};
    int length = 0;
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
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found))
        throw std::system_error(error, NameLookupCategory(), address.host);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, ::freeaddrinfo);
    int error = WSAEADDRNOTAVAIL;
    for (const addrinfo* candidate = found; candidate != nullptr && listener_ == NoLineHandle;
         candidate = candidate->ai_next) {
        if (candidate->ai_addrlen > sizeof bound_->address)
            continue;
        std::memcpy(&bound_->address, candidate->ai_addr, candidate->ai_addrlen);
        bound_->length = int(candidate->ai_addrlen);
        if (!Listen())
            error = ::WSAGetLastError();
    }
    if (listener_ == NoLineHandle)
        FailWith(DWORD(error), "listen");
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
    listener_ = ::socket(bound_->address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == NoLineHandle)
        return false;
    const BOOL on = TRUE;
    // Nobody else may bind the port while the board has it: Windows' SO_REUSEADDR would let
    // another program take it over.
    ::setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    // [::1] means that address only, not IPv4 as well.
    if (bound_->address.ss_family == AF_INET6)
        ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                     sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&bound_->address), bound_->length) ==
            0 &&
        ::listen(listener_, Backlog) == 0 && SetNonBlocking(listener_))
        return true;
    const int error = ::WSAGetLastError();
    CloseIfOpen(listener_);
    ::WSASetLastError(error);
    return false;
}

LineInput SocketLine::Read(std::uint8_t* buffer, std::size_t size)
{
    if (client_ == NoLineHandle)
        return Accept();
    const int count = ::recv(client_, reinterpret_cast<char*>(buffer), int(size), 0);
    if (count > 0)
        return {LineInput::Kind::Bytes, std::size_t(count)};
    if (count < 0 && (::WSAGetLastError() == WSAEWOULDBLOCK || ::WSAGetLastError() == WSAEINTR))
        return {};
    return EndSession(); // the end of the stream, or a reset
}

LineInput SocketLine::Accept()
{
    sockaddr_storage peer{};
    int length = sizeof peer;
    const SOCKET client = ::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
    if (client == INVALID_SOCKET) {
        // A client that gave up before it was taken is no fault of the line's.
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET)
            return {};
        Close();
        return {LineInput::Kind::Lost};
    }
    // A frame's bytes and a one-byte reply go out at once, as on a serial line.
    const BOOL on = TRUE;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    SetNonBlocking(client);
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
    const int sent = ::send(client_, reinterpret_cast<const char*>(bytes), int(count), 0);
    if (sent >= 0)
        return std::size_t(sent);
    if (::WSAGetLastError() == WSAEWOULDBLOCK || ::WSAGetLastError() == WSAEINTR)
        return 0;
    return std::nullopt; // the client went; the next read ends its session
}

void SocketLine::Close()
{
    if (client_ != NoLineHandle) {
        // The end of the stream first; bytes left unread at close would make it a reset.
        ::shutdown(client_, SD_SEND);
        char unread[256];
        for (int chunk = 0; chunk < DrainChunks; ++chunk)
            if (::recv(client_, unread, sizeof unread, 0) <= 0)
                break;
    }
    CloseIfOpen(client_);
    CloseIfOpen(listener_);
}

} // namespace boardsim
