#include "LineName.h"

#include <algorithm>
#include <cctype>

namespace portlib {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kSocketScheme = "socket";
constexpr std::size_t kMaxHostLength = 253; // the longest name DNS can carry
constexpr std::size_t kMaxPortDigits = 5;
constexpr long kMaxPort = 65535;

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The scheme of "scheme://rest", or empty when the name has none (a device path, "COM5").
std::string_view schemeOf(std::string_view name)
{
    const std::size_t end = name.find(kSchemeEnd);
    if (end == std::string_view::npos || end == 0 || !isLetter(name[0]))
        return {};
    const std::string_view scheme = name.substr(0, end);
    const bool plain = std::ranges::all_of(scheme, [](char c) {
        return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
    return plain ? scheme : std::string_view{};
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Only what a host name or an address can hold: nothing else reaches the resolver.
bool isHost(std::string_view host, bool bracketed)
{
    if (host.empty() || host.size() > kMaxHostLength)
        return false;
    // Brackets are for an IPv6 address alone, as in a URL.
    if (bracketed && host.find(':') == std::string_view::npos)
        return false;
    return std::ranges::all_of(host, [bracketed](char c) {
        if (isLetter(c) || isDigit(c) || c == '.' || c == '-')
            return true;
        // The % lets an IPv6 address carry a zone, as in fe80::1%eth0.
        return bracketed ? c == ':' || c == '%' : c == '_';
    });
}

bool isPort(std::string_view port)
{
    // Refusing a leading zero rules out both "0" and "080", and the cap of five digits keeps the
    // sum below at 99999 or less, so it cannot overflow.
    if (port.empty() || port.size() > kMaxPortDigits || port[0] == '0' ||
        !std::ranges::all_of(port, isDigit))
        return false;
    long value = 0;
    for (const char c : port)
        value = value * 10 + (c - '0');
    return value <= kMaxPort;
}

LineName socketAddress(std::string_view rest)
{
    std::string_view host;
    bool bracketed = false;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return ErrorKind::BadAddress;
        // For "[::1]:4000" close is 4, so host becomes "::1" and rest ":4000".
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        bracketed = true;
    } else {
        // The first colon ends the host, so an unbracketed "::1:4000" gives an empty host, which
        // isHost refuses.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return ErrorKind::BadAddress;
        host = rest.substr(0, colon);
        rest.remove_prefix(colon);
    }
    if (rest.empty() || rest[0] != ':')
        return ErrorKind::BadAddress;
    const std::string_view port = rest.substr(1);
    if (!isHost(host, bracketed) || !isPort(port))
        return ErrorKind::BadAddress;
    return SocketAddress{std::string(host), std::string(port)};
}

} // namespace

LineName parseLineName(std::string_view name)
{
    const std::string_view scheme = schemeOf(name);
    if (scheme.empty())
        return std::string(name);
    if (!sameLetters(scheme, kSocketScheme))
        return ErrorKind::UnknownScheme;
    return socketAddress(name.substr(scheme.size() + kSchemeEnd.size()));
}

} // namespace portlib
