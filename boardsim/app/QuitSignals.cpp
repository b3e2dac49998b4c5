/*
 * Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and has a signalfd report them instead,
 * until the destructor closes it.
 */
#include "QuitSignals.h"

#include <cerrno>
#include <csignal>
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
    // Blocked first: otherwise a signal would take its default action instead of staying pending
    // for the descriptor.
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "pthread_sigmask");
    fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
}

QuitSignals::~QuitSignals()
{
    ::close(fd_);
}

} // namespace boardsim
