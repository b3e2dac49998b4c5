// Standard output and error where the board was started from. On Windows the board is a GUI
// program, so a shortcut opens no console window for it; started from a command line, it writes
// to that one's console (win32/Console_win.cpp). On Linux they are there already.
#pragma once

#include <string>

namespace boardsim {

void UseStartingConsole();

// Headless, the board ends with Ctrl+C or its console closed (see QuitSignals.h), so on Windows
// it needs a console: its own where it was started without one, hidden where its output goes
// elsewhere (a pipe or a file) and nobody reads that console.
void KeepConsoleForQuit();

// Says why the board cannot run, on standard error; on Windows, where nobody reads that (started
// from a shortcut), in a message box as well.
void SayFailure(const std::string& text);

} // namespace boardsim
