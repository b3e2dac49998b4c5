/*
 * Carries Windows error codes into the standard error machinery: FailWith pairs a code with the
 * one category object and throws, and that category takes its text from WindowsMessage.
 */
#include "Winsock_win.h"

#include <winsock2.h>

namespace boardsim {

namespace {

constexpr WORD WinsockVersion = MAKEWORD(2, 2);

class WindowsErrors final : public std::error_category
{
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override { return WindowsMessage(DWORD(code)); }
    std::error_condition default_error_condition(int code) const noexcept override
    {
        switch (code) {
        case WSAEADDRINUSE:
            return std::errc::address_in_use;
        case WSAEADDRNOTAVAIL:
            return std::errc::address_not_available;
        case ERROR_ACCESS_DENIED: // a communications port another program holds
        case ERROR_SHARING_VIOLATION:
            return std::errc::resource_unavailable_try_again;
        default:
            // Unmapped codes stay in this category, so they equal no std::errc value.
            return {code, *this};
        }
    }
};

} // namespace

Winsock::Winsock()
{
    WSADATA data{};
    // WSAStartup returns its error directly. Throwing here means the destructor never runs, so
    // WSACleanup only balances a successful start.
    if (const int error = ::WSAStartup(WinsockVersion, &data))
        FailWith(DWORD(error), "WSAStartup");
}

Winsock::~Winsock()
{
    ::WSACleanup();
}

const std::error_category& WindowsCategory()
{
    // Error categories compare by address, so all codes must share this single instance.
    static const WindowsErrors category;
    return category;
}

void FailWith(unsigned long code, const char* call)
{
    throw std::system_error(int(code), WindowsCategory(), call);
}

std::string WindowsMessage(unsigned long code)
{
    char text[512];
    // Without IGNORE_INSERTS, placeholders such as %1 would need arguments, and none are passed.
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text, sizeof text, nullptr);
    // "Access is denied.\r\n" shrinks from 19 characters to 16.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    if (length == 0)
        return "Fehler " + std::to_string(code);
    return std::string(text, length);
}

} // namespace boardsim
