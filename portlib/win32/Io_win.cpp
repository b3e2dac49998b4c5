/*
 * Turns Windows and Winsock error codes into the library's kinds of failure through one table, and
 * measures waits against a fixed end time that the port and socket loops ask again after each
 * wake-up.
 */
#include "Io_win.h"

#include <climits>

#include <winsock2.h> // Windows' own codes and Winsock's

namespace portlib::backend {
namespace {

// The one place a Windows code gets a meaning. A port another opener holds answers "access
// denied", as does the hold of a second opener here.
constexpr Meaning kMeanings[] = {
    {ErrorKind::Interrupted, {WSAEINTR}},
    {ErrorKind::WouldBlock, {WSAEWOULDBLOCK, WSAEINPROGRESS, WSAEALREADY}},
    {ErrorKind::NotFound, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
    {ErrorKind::Denied, {WSAEACCES}},
    {ErrorKind::Busy, {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_BUSY}},
    {ErrorKind::NotAPort, {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED}},
    {ErrorKind::Refused, {ERROR_INVALID_PARAMETER}},
    {ErrorKind::TimedOut, {ERROR_TIMEOUT, ERROR_SEM_TIMEOUT, WSAETIMEDOUT}},
    {ErrorKind::Gone,
     {ERROR_DEVICE_NOT_CONNECTED, ERROR_DEV_NOT_EXIST, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE,
      ERROR_OPERATION_ABORTED, ERROR_INVALID_HANDLE, WSAECONNRESET, WSAECONNABORTED, WSAENETRESET,
      WSAESHUTDOWN, WSAENOTCONN}},
    {ErrorKind::HostNotFound, {WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN, WSANO_RECOVERY}},
    {ErrorKind::ConnectionRefused, {WSAECONNREFUSED}},
    {ErrorKind::Unreachable,
     {WSAEHOSTUNREACH, WSAENETUNREACH, WSAENETDOWN, WSAEHOSTDOWN, WSAEADDRNOTAVAIL}},
};

} // namespace

// The socket loops retry on Interrupted and wait on WouldBlock, so moving a code to another row
// changes their control flow, not just the reported error.
ErrorKind errorKind(SystemError code)
{
    return meaningOf(code, kMeanings);
}

Failure fail(const char* call, SystemError code)
{
    return {errorKind(code), code, call};
}

Failure fail(const char* call)
{
    // Call this straight after the failing call, since another system call in between may
    // overwrite the thread's last error.
    return fail(call, GetLastError());
}

// A wait of zero or less is over at once.
Deadline::Deadline(int milliseconds)
    : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds))
{}

int Deadline::remainingMs() const
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    // With 0.2 ms left the rounding gives 1, so 0 comes back only once the end is reached.
    if (left.count() <= 0)
        return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

} // namespace portlib::backend
