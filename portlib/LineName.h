// LineName.h - what the name of a line stands for: a serial device, or a line on the network
// written socket://HOST:PORT (the raw TCP form that pyserial and ser2net use).
//
// Shared by every system and by tests; a pure function of its input.
#pragma once

#include "Backend.h"

#include <string>
#include <string_view>
#include <variant>

namespace portlib {

// A serial device's name as written (the backend says which device it stands for), the
// address of a line on the network, or why the name cannot be used: BadAddress for socket://
// without a usable HOST:PORT, UnknownScheme for any other scheme (rfc2217:// and the like are
// refused rather than guessed at).
using LineName = std::variant<std::string, SocketAddress, ErrorKind>;

// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is 1..65535 in decimal.
// Nothing may follow the port.
LineName parseLineName(std::string_view name);

} // namespace portlib
