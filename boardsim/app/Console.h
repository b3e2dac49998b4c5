// Standard output and error where the board was started from. On Windows the board is a GUI
// program, so a shortcut opens no console window for it; started from a command line, it writes
// to that one's console (win32/Console_win.cpp). On Linux they are there already.
#pragma once

namespace boardsim {

void UseStartingConsole();

} // namespace boardsim
