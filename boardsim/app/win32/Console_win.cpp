/*
 * Finds a place where a program started without a console of its own can still be read.
 * UseStartingConsole runs first and records which outputs were handed over; KeepConsoleForQuit and
 * SayFailure decide by these flags. Outputs that were given are not redirected.
 */
#include "Console.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace boardsim {

namespace {

// A handle the program was given (a pipe or file of whoever started it) is kept as it is.
bool Given(DWORD which)
{
    // A standard handle may be null, invalid or stale; only one with a known file type counts.
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool outputGiven = false;
bool errorGiven = false;
bool consoleAttached = false;

} // namespace

void UseStartingConsole()
{
    outputGiven = Given(STD_OUTPUT_HANDLE);
    errorGiven = Given(STD_ERROR_HANDLE);
    // Attaching is needed only if at least one output is missing.
    if ((outputGiven && errorGiven) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from a shortcut or the desktop: nobody reads it
    consoleAttached = true;
    if (!outputGiven)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven)
        (void)std::freopen("CONOUT$", "w", stderr);
}

void KeepConsoleForQuit()
{
    // Console events such as Ctrl+C need a console, so one is created where none exists.
    if (::GetConsoleWindow() != nullptr || !::AllocConsole())
        return;
    // Both outputs go elsewhere, so the new console would only show an empty window.
    if (outputGiven && errorGiven) {
        ::ShowWindow(::GetConsoleWindow(), SW_HIDE);
        return;
    }
    consoleAttached = true;
    if (!outputGiven)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven)
        (void)std::freopen("CONOUT$", "w", stderr);
}

void SayFailure(const std::string& text)
{
    std::fprintf(stderr, "rs232board-sim: %s\n", text.c_str());
    std::fflush(stderr);
    // The message box is for the case where stderr reaches nobody.
    if (errorGiven || consoleAttached)
        return;
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    ::MessageBoxW(nullptr, wide.c_str(), L"Rs232board-sim", MB_OK | MB_ICONERROR);
}

} // namespace boardsim
