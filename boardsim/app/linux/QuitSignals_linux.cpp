/*
 * Has quit signals arrive as readable data on a descriptor, so that Wait can poll for them with a
 * time limit. The constructor must have blocked them before that.
 */
#include "QuitSignals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace boardsim {

QuitSignals::QuitSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "pthread_sigmask");
    handle_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (handle_ < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
}

QuitSignals::~QuitSignals()
{
    ::close(int(handle_));
}

bool QuitSignals::Wait(std::optional<std::chrono::milliseconds> bound) const
{
    pollfd signals{int(handle_), POLLIN, 0};
    // The signal is not read from the descriptor, so it stays pending and later calls return true
    // as well.
    const int ready = ::poll(&signals, 1, bound ? int(bound->count()) : -1);
    return ready > 0 || (ready < 0 && errno != EINTR);
}

} // namespace boardsim
