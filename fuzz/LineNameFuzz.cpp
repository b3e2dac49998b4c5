// Any bytes as the name of a line (what PORT_COMn holds). A name with a scheme is either refused
// or a socket address that prints back to the same text, scheme's case aside; only characters
// a host name or an address can hold ever reach the resolver. A name without a scheme is the
// serial device it names, unchanged.
#include "LineName.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool hostCharacter(char c, bool bracketed)
{
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    return plain || (bracketed ? c == ':' || c == '%' : c == '_');
}

std::string lowerScheme(std::string text)
{
    const std::size_t end = text.find("://");
    for (std::size_t i = 0; i < end && i < text.size(); ++i)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const portlib::LineName name = portlib::parseLineName(text);

    if (const auto* device = std::get_if<std::string>(&name)) {
        check(*device == text, "a device name comes back unchanged");
        check(lowerScheme(text).rfind("socket://", 0) != 0, "socket:// is never a device");
        return 0;
    }
    if (const auto* address = std::get_if<portlib::SocketAddress>(&name)) {
        const bool bracketed = address->host.find(':') != std::string::npos;
        for (const char c : address->host)
            check(hostCharacter(c, bracketed), "a host holds only what a host can");
        check(!address->host.empty() && address->host.size() <= 253, "a host of a host's length");
        const long port = std::strtol(address->port.c_str(), nullptr, 10);
        check(port >= 1 && port <= 65535 && address->port == std::to_string(port),
              "a port 1..65535, written plainly");
        const std::string printed = "socket://" +
                                    (bracketed ? '[' + address->host + ']' : address->host) + ':' +
                                    address->port;
        check(printed == lowerScheme(text), "an accepted address prints back to its text");
        return 0;
    }
    check(text.find("://") != std::string::npos, "only a name with a scheme is refused");
    return 0;
}
