/*
 * Puts a setsockopt of its own in front of the C library's, which waits for the peer's close while
 * the flag is set and then passes the call on.
 */
#include "OpenAfterPeerClosed.h"

#include <atomic>

#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

std::atomic<bool> holding{false};
constexpr int kHoldAtMostMs = 2000;

using SetOption = int (*)(int, int, int, const void*, socklen_t);

SetOption systemCall()
{
    // RTLD_NEXT skips the definition below, which would otherwise end up calling itself.
    static const auto call = reinterpret_cast<SetOption>(dlsym(RTLD_NEXT, "setsockopt"));
    return call;
}

} // namespace

void holdOpenUntilPeerClosed(bool hold)
{
    holding = hold;
}

extern "C" int setsockopt(int fd, int level, int name, const void* value,
                          socklen_t length) noexcept
{
    if (holding && level == IPPROTO_TCP && name == TCP_NODELAY) {
        // POLLRDHUP reports the peer's close even while unread input is waiting.
        pollfd closed{fd, POLLRDHUP, 0};
        (void)poll(&closed, 1, kHoldAtMostMs);
    }
    return systemCall()(fd, level, name, value, length);
}
