/*
 * Bridges one TCP connection at a time to a serial line: a thread polls the listener until a
 * connection comes, then copies bytes both ways until the connection ends. The other methods steer
 * that thread through state under mutex_, and a byte in the wake pipe makes it leave poll and look
 * at that state again. start() sets up the line and the counters before the thread exists; stop()
 * joins the thread before it closes the connection.
 */
#include "DeviceServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Small, so that the program's end fills the connection quickly while this end takes nothing.
constexpr int kReceiveBuffer = 4096;
// The states of a connection the program's side still holds (include/net/tcp_states.h).
constexpr int kEstablished = 0x01;
constexpr int kSynSent = 0x02;
// The peer, here this end, has closed, but the program has not closed its own socket yet.
constexpr int kCloseWait = 0x08;
// How often delivered() looks again: the acknowledgement it waits for has no event of its own.
constexpr auto kLookAgain = std::chrono::milliseconds(1);

// Reads errno, so call it straight after the failing call.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

DeviceServer::DeviceServer()
{
    // Accepted sockets inherit the listener's receive buffer size, so it is set here, before
    // listen().
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        fail("socket");
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    // The port stays zero, so bind() picks a free one and getsockname() reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Non-blocking at both ends: run() drains the pipe until a read fails, and wake() must not
    // wait when it is full.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("pipe2");
}

DeviceServer::~DeviceServer()
{
    stop();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void DeviceServer::start(int line)
{
    // Assigning to a std::thread that is still joinable would terminate the process, so an earlier
    // bridge ends first.
    stop();
    // What the server gives the serial line, whatever the program asks.
    termios raw{};
    if (::tcgetattr(line, &raw) != 0)
        fail("tcgetattr");
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    if (::tcsetattr(line, TCSANOW, &raw) != 0)
        fail("tcsetattr");
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
        toSkip_ = 0;
        forwarded_ = 0;
    }
    // Cleared before the thread starts, or run() would leave its loop at once.
    stopping_ = false;
    thread_ = std::thread([this, line] { run(line); });
}

void DeviceServer::stop()
{
    if (thread_.joinable()) {
        // Set before the wake-up, so that the woken loop finds it.
        stopping_ = true;
        wake();
        thread_.join();
    }
    const std::lock_guard lock(mutex_);
    if (connection_ >= 0)
        ::close(connection_);
    connection_ = -1;
}

void DeviceServer::wake() const
{
    const char poke = 0;
    // When the pipe is full the write fails, but the bytes already in it wake the loop just as
    // well.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &poke, 1);
}

void DeviceServer::holdInput(bool hold, std::size_t skipped)
{
    {
        const std::lock_guard lock(mutex_);
        held_ = hold;
        // Added, not assigned: a skip not yet used up stays due.
        toSkip_ += skipped;
    }
    wake();
}

bool DeviceServer::delivered(std::size_t boardSent, int ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            // Holding the lock keeps run() from closing the descriptor during the ioctl, which
            // gives the count of sent bytes not yet acknowledged. With boardSent 0 the result is
            // false, after the full wait.
            const std::lock_guard lock(mutex_);
            int unacknowledged = -1;
            if (connection_ >= 0 && boardSent > 0 && forwarded_ == boardSent &&
                ::ioctl(connection_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLookAgain);
    }
}

int DeviceServer::openers() const
{
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            // "sl: local_address rem_address st ...", addresses as HEX:PORT in hex.
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = remote.rfind(':');
            if (colon == std::string::npos || state.empty())
                continue;
            const int remotePort = std::stoi(remote.substr(colon + 1), nullptr, 16);
            const int stateCode = std::stoi(state, nullptr, 16);
            // Only the program's sockets have this port as their remote one; those accepted here
            // have it as their local port. A remote address of 0100007F:1F90 gives port 8080.
            if (remotePort == port_ &&
                (stateCode == kEstablished || stateCode == kSynSent || stateCode == kCloseWait))
                ++count;
        }
    }
    return count;
}

void DeviceServer::run(int line)
{
    char buffer[4096];
    while (!stopping_) {
        int connection = -1;
        bool held = false;
        {
            const std::lock_guard lock(mutex_);
            connection = connection_;
            held = held_;
        }
        // poll() ignores an entry with a negative descriptor and leaves its revents at 0.
        pollfd watch[3] = {{wake_[0], POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        if (connection < 0) {
            watch[1].fd = listener_;
        } else {
            watch[1].fd = line;
            // While held, unread bytes fill the receive buffer until the program's sends stall;
            // its closing is not noticed until the hold ends either.
            watch[2].fd = held ? -1 : connection;
        }
        if (::poll(watch, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watch[0].revents != 0) {
            while (::read(wake_[0], buffer, sizeof buffer) > 0) {
            }
            // Starts over, because the connection, the hold or stopping_ may have changed since
            // they were read.
            continue;
        }
        if (connection < 0) {
            if (watch[1].revents != 0) {
                const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const std::lock_guard lock(mutex_);
                // A failed accept stores -1, which means no connection, so the loop goes on
                // listening.
                connection_ = accepted;
            }
            continue;
        }
        // A hang-up with input still pending does not end the loop yet: the remaining bytes are
        // read first.
        if ((watch[1].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(watch[1].revents & POLLIN))
            return; // the line is gone
        if (watch[1].revents & POLLIN) {
            const ssize_t got = ::read(line, buffer, sizeof buffer);
            if (got > 0 && sendAll(connection, buffer, static_cast<std::size_t>(got))) {
                const std::lock_guard lock(mutex_);
                forwarded_ += static_cast<std::size_t>(got);
            }
        }
        if (watch[2].revents != 0) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                // The program has closed: the next connection may come.
                const std::lock_guard lock(mutex_);
                ::close(connection_);
                connection_ = -1;
                continue;
            }
            std::size_t skip = 0;
            {
                const std::lock_guard lock(mutex_);
                // With toSkip_ at 5000 and 4096 bytes read, all 4096 are dropped and 904 stay due;
                // of the next 4096, 3192 reach the line.
                skip = std::min(toSkip_, static_cast<std::size_t>(got));
                toSkip_ -= skip;
            }
            writeAll(line, buffer + skip, static_cast<std::size_t>(got) - skip);
        }
    }
}
