// What a line is waited on by on Windows: a Winsock SOCKET, kept out of windows.h's reach here
// so that whoever includes the board's headers is not handed all of Windows.
#pragma once

#include <cstdint>

namespace boardsim {

using LineHandle = std::uintptr_t;                         // a SOCKET
inline constexpr LineHandle NoLineHandle = ~LineHandle(0); // INVALID_SOCKET

// Windows has no pseudo-terminals, so no line here has terminal settings to show.
struct TerminalSettings
{};

} // namespace boardsim
