#include "Waiter.h"

#include "Winsock_win.h"

#include <winsock2.h>

namespace boardsim {

// Winsock's select() waits on sockets only, so the wake-up is a datagram between two sockets on
// loopback, each connected to the other: the receiving one takes datagrams from its peer alone,
// and nobody can bind its port beside it, so no one else can wake the board or send it commands.

namespace {

static_assert(sizeof(SOCKET) == sizeof(LineHandle) && INVALID_SOCKET == NoLineHandle);

// Started with the first waiter and kept: a board's waiter lives as long as the board.
void StartWinsock()
{
    static const Winsock winsock;
}

SOCKET BoundOnLoopback(sockaddr_in& address)
{
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        FailWith(DWORD(::WSAGetLastError()), "socket");
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        FailWith(DWORD(error), "bind");
    }
    return socket;
}

} // namespace

Waiter::Waiter()
{
    StartWinsock();
    sockaddr_in receivingAddress{};
    sockaddr_in sendingAddress{};
    const SOCKET receiving = BoundOnLoopback(receivingAddress);
    SOCKET sending = INVALID_SOCKET;
    try {
        sending = BoundOnLoopback(sendingAddress);
    } catch (...) {
        ::closesocket(receiving);
        throw;
    }
    u_long nonBlocking = 1;
    if (::connect(receiving, reinterpret_cast<const sockaddr*>(&sendingAddress),
                  sizeof sendingAddress) != 0 ||
        ::connect(sending, reinterpret_cast<const sockaddr*>(&receivingAddress),
                  sizeof receivingAddress) != 0 ||
        ::ioctlsocket(receiving, FIONBIO, &nonBlocking) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(receiving);
        ::closesocket(sending);
        FailWith(DWORD(error), "connect");
    }
    receiving_ = receiving;
    sending_ = sending;
}

Waiter::~Waiter()
{
    ::closesocket(receiving_);
    ::closesocket(sending_);
}

void Waiter::Wake(char command)
{
    ::send(sending_, &command, 1, 0);
}

Waiter::Ready Waiter::Wait(LineHandle line, int timeoutMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(receiving_, &readable);
    if (line != NoLineHandle)
        FD_SET(line, &readable);
    timeval bound{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs >= 0 ? &bound : nullptr);
    if (ready == SOCKET_ERROR)
        return {::WSAGetLastError() != WSAEINTR, false};
    // A connect, input, the end of the stream and a reset all make a socket readable.
    return {false, line != NoLineHandle && FD_ISSET(line, &readable)};
}

std::string Waiter::TakeCommands()
{
    std::string commands;
    char command;
    while (::recv(receiving_, &command, 1, 0) == 1)
        commands += command;
    return commands;
}

void Waiter::WaitWritable(LineHandle line, int timeoutMs)
{
    if (line == NoLineHandle)
        return;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(line, &writable);
    timeval bound{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::select(0, nullptr, &writable, nullptr, &bound);
}

} // namespace boardsim
