// What the board's Windows files share: Winsock started for as long as something needs it, and
// the system's error codes (GetLastError() and Winsock's are one numbering) as an error category,
// so the shared code compares them with std::errc as it does errno values on Linux.
#pragma once

#include <string>
#include <system_error>

namespace boardsim {

class Winsock
{
public:
    Winsock(); // throws std::system_error
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
};

// Messages from the system, in its language; a port taken by another program (as Windows says
// it for a port or a socket) is std::errc::address_in_use for a socket and
// std::errc::resource_unavailable_try_again for a port, as on Linux.
const std::error_category& WindowsCategory();

[[noreturn]] void FailWith(unsigned long code, const char* call);

std::string WindowsMessage(unsigned long code);

} // namespace boardsim
