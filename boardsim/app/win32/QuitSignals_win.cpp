#include "QuitSignals.h"

#include <system_error>

#include <windows.h>

namespace boardsim {

namespace {

// The console calls its handler on a thread of its own, so what it has to tell lives here.
HANDLE quitCame = nullptr;
HANDLE boardEnded = nullptr;
// Windows ends the process once the handler of a closed console returns, or some five seconds
// after the close: the handler holds it for the board's normal end, within that time.
constexpr DWORD CloseGraceMs = 4000;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ::SetEvent(quitCame);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ::SetEvent(quitCame);
        ::WaitForSingleObject(boardEnded, CloseGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

QuitSignals::QuitSignals()
{
    // The events last as long as the process: the handler may still wait on one at the end.
    quitCame = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    boardEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (quitCame == nullptr || boardEnded == nullptr ||
        !::SetConsoleCtrlHandler(OnConsoleEvent, TRUE))
        throw std::system_error(int(::GetLastError()), std::system_category(),
                                "SetConsoleCtrlHandler");
}

QuitSignals::~QuitSignals()
{
    ::SetEvent(boardEnded);
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool QuitSignals::Wait(std::optional<std::chrono::milliseconds> bound) const
{
    const DWORD result = ::WaitForSingleObject(quitCame, bound ? DWORD(bound->count()) : INFINITE);
    return result != WAIT_TIMEOUT;
}

} // namespace boardsim
