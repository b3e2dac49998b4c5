#include "Console.h"

#include <cstdio>

#include <windows.h>

namespace boardsim {

namespace {

// A handle the program was given (a pipe or file of whoever started it) is kept as it is.
bool Given(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool outputGiven = false;
bool errorGiven = false;

} // namespace

void UseStartingConsole()
{
    outputGiven = Given(STD_OUTPUT_HANDLE);
    errorGiven = Given(STD_ERROR_HANDLE);
    if ((outputGiven && errorGiven) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from a shortcut or the desktop: nobody reads it
    if (!outputGiven)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven)
        (void)std::freopen("CONOUT$", "w", stderr);
}

void KeepConsoleForQuit()
{
    if (::GetConsoleWindow() != nullptr || !::AllocConsole())
        return;
    if (outputGiven && errorGiven) {
        ::ShowWindow(::GetConsoleWindow(), SW_HIDE);
        return;
    }
    if (!outputGiven)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven)
        (void)std::freopen("CONOUT$", "w", stderr);
}

} // namespace boardsim
