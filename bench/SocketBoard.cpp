/*
 * Plays a board behind a loopback TCP socket. The constructor opens the listener and starts a
 * thread, which accepts one connection at a time and feeds each received byte to the model,
 * answering queries as it goes. The running count of set frames is published through an atomic,
 * which other threads read or wait on. The destructor sets the stop flag before waking the thread,
 * then joins it.
 */
#include "SocketBoard.h"

#include <cerrno>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr std::size_t ReadChunk = 256;

} // namespace

SocketBoard::SocketBoard(std::uint8_t inputs) : model_(inputs)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        if (listener_ >= 0)
            ::close(listener_);
        throw std::system_error(error, std::generic_category(), "board listener");
    }
    // The port was bound as 0, so the kernel chose one and getsockname() reported it.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

SocketBoard::~SocketBoard()
{
    // Shutting the sockets down wakes the board from accept() or recv().
    stopping_.store(true);
    ::shutdown(listener_, SHUT_RDWR);
    if (const int connection = connection_.load(); connection >= 0)
        ::shutdown(connection, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

bool SocketBoard::WaitForSetFrames(std::uint64_t count, std::chrono::milliseconds bound)
{
    // Counted before the condition is read, so the board either sees the waiter or the waiter
    // sees the board's change.
    waiters_.fetch_add(1);
    std::unique_lock lock(mutex_);
    // The count is a total since construction, not since this call; on time-out the result is the
    // condition's last value.
    const bool holds = changed_.wait_for(lock, bound, [&] { return SetFrames() >= count; });
    waiters_.fetch_sub(1);
    return holds;
}

void SocketBoard::Run()
{
    while (!stopping_.load()) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The reply goes out on its own at once, as a serial line would carry it.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Published before the flag is read: either the destructor finds this descriptor and shuts
        // it down, or the check below sees the stop.
        connection_.store(connection);
        if (!stopping_.load())
            Serve(connection);
        connection_.store(-1);
        ::close(connection);
    }
}

void SocketBoard::Serve(int connection)
{
    unsigned char bytes[ReadChunk];
    for (;;) {
        const ssize_t count = ::recv(connection, bytes, sizeof bytes, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || stopping_.load())
            return; // the program closed the line, or the board stops
        bool frameEnded = false;
        for (ssize_t i = 0; i < count; ++i) {
            // A copy, to compare with the tally after the byte.
            const auto before = model_.Count();
            model_.Receive(bytes[i]);
            const auto& after = model_.Count();
            if (after.queries != before.queries) {
                const unsigned char reply = model_.Inputs();
                // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
                while (::send(connection, &reply, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
                }
            }
            if (after.setFrames != before.setFrames) {
                setFrames_.store(after.setFrames);
                frameEnded = true;
            }
        }
        if (frameEnded && waiters_.load() != 0) {
            // Taking the mutex keeps the notification from falling between a waiter's check and
            // its sleep.
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
    }
}

} // namespace bench
