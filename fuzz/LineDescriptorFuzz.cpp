// Any bytes as a line descriptor. The parser must never read past the terminator or the length
// bound, and what it accepts must be exactly the documented form: printing the parts back gives
// the same text, letters' case aside. Inputs that start with a marker byte are read as the
// parts of a descriptor instead, which must then be accepted as printed.
#include "LineDescriptor.h"
#include "portlib/Port.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using portlib::LineDescriptor;
using portlib::Parity;

constexpr std::uint8_t kPartsMarker = 0xFF;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

char parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return 'N';
    case Parity::Even:
        return 'E';
    case Parity::Odd:
        return 'O';
    }
    return '?';
}

std::string print(const LineDescriptor& line)
{
    return "COM" + std::to_string(line.port) + ':' + std::to_string(line.baud) + ',' +
           parityLetter(line.parity) + ',' + std::to_string(line.dataBits) + ',' +
           std::to_string(line.stopBits);
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool inRange(const LineDescriptor& line)
{
    return line.port >= 1 && line.port <= 256 &&
           std::ranges::find(portlib::kBaudRates, line.baud) != portlib::kBaudRates.end() &&
           line.dataBits >= 5 && line.dataBits <= 8 && (line.stopBits == 1 || line.stopBits == 2);
}

// The text exactly as given, in a buffer of its own size, so a read past it is caught.
std::optional<LineDescriptor> parseExact(const std::uint8_t* data, std::size_t size)
{
    const auto copy = std::make_unique<char[]>(size);
    std::memcpy(copy.get(), data, size);
    return portlib::parseLineDescriptor(copy.get());
}

void checkText(const std::uint8_t* data, std::size_t size)
{
    // As a C string: the input with a terminator after it.
    std::string text(reinterpret_cast<const char*>(data), size);
    const auto parts = portlib::parseLineDescriptor(text.c_str());
    const std::string upTo = text.substr(0, std::strlen(text.c_str()));
    if (parts) {
        check(inRange(*parts), "accepted parts out of range");
        check(upTo.size() < PORT_DESCRIPTOR_MAX, "accepted text longer than the bound");
        check(upper(upTo) == print(*parts), "accepted text is not the printed parts");
    }

    // Unterminated within the bound: only the bound's bytes are there to read.
    if (size >= PORT_DESCRIPTOR_MAX) {
        const auto bounded = parseExact(data, PORT_DESCRIPTOR_MAX);
        const bool terminated = std::memchr(data, '\0', PORT_DESCRIPTOR_MAX) != nullptr;
        check(bounded == (terminated ? parts : std::nullopt), "bounded read disagrees");
    } else if (std::memchr(data, '\0', size) != nullptr) {
        check(parseExact(data, size) == parts, "terminated copy disagrees");
    }
}

void checkParts(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return;
    LineDescriptor line;
    line.port = data[1] + 1;
    line.baud = portlib::kBaudRates[data[2] % portlib::kBaudRates.size()];
    line.parity = static_cast<Parity>(data[3] % 3);
    line.dataBits = 5 + data[4] % 4;
    line.stopBits = 1 + data[5] % 2;
    std::string text = print(line);
    // Letters in any case are the same descriptor.
    for (std::size_t i = 0; i < text.size() && 6 + i < size; ++i)
        if (data[6 + i] & 1 && text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    const auto parts = portlib::parseLineDescriptor(text.c_str());
    check(parts.has_value(), "a well-formed descriptor was refused");
    check(*parts == line, "a well-formed descriptor was misread");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == kPartsMarker)
        checkParts(data, size);
    else
        checkText(data, size);
    return 0;
}
