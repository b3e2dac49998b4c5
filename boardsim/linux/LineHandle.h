// What a line is waited on by on Linux, and what a terminal's settings are.
#pragma once

#include <termios.h>

namespace boardsim {

using LineHandle = int; // a file descriptor
inline constexpr LineHandle NoLineHandle = -1;

using TerminalSettings = termios;

} // namespace boardsim
