/*
 * Puts its own tcsetattr ahead of the system's: a call with settings is appended to one
 * mutex-guarded list, then forwarded, and readers get a copy.
 */
#include "TerminalRequests.h"

#include <mutex>

#include <dlfcn.h>

namespace {

std::mutex guard;
std::vector<TerminalRequest> requests;

using SetAttributes = int (*)(int, int, const termios*);

SetAttributes systemCall()
{
    // RTLD_NEXT searches past this library; finding the tcsetattr below instead would recurse
    // endlessly.
    static const auto call = reinterpret_cast<SetAttributes>(dlsym(RTLD_NEXT, "tcsetattr"));
    return call;
}

std::filesystem::path fileOf(const void* code)
{
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

} // namespace

extern "C" int tcsetattr(int fd, int actions, const termios* settings) noexcept
{
    if (settings != nullptr) {
        const std::lock_guard lock(guard);
        // Taken here, not inside fileOf, where the return address would lie in this library.
        requests.push_back({fd, *settings, fileOf(__builtin_return_address(0))});
    }
    return systemCall()(fd, actions, settings);
}

std::vector<TerminalRequest> terminalRequests()
{
    const std::lock_guard lock(guard);
    return requests;
}

void forgetTerminalRequests()
{
    const std::lock_guard lock(guard);
    requests.clear();
}
