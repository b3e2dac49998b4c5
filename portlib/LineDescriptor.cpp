/*
 * Turns text of the form COM3:9600,N,8,1 into a LineDescriptor, or into nothing when a part is
 * malformed. The text is measured against a length limit first, then a cursor goes through it
 * once, left to right. The order of the steps is the grammar: each field starts where the last one
 * stopped, and is checked before it is stored.
 */
#include "LineDescriptor.h"

#include "portlib/Port.h"

#include <algorithm>
#include <cstddef>

namespace portlib {
namespace {

constexpr int kMaxPort = 256;
constexpr int kMinDataBits = 5;
constexpr int kMaxDataBits = 8;
constexpr int kMinStopBits = 1;
constexpr int kMaxStopBits = 2;
// Digits that can make up a valid field; a longer run is refused before it can overflow.
constexpr int kMaxPortDigits = 3;
constexpr int kMaxBaudDigits = 6;

// Walks the text one field at a time; every step consumes only on success.
class Cursor
{
public:
    Cursor(const char* begin, const char* end) : at_(begin), end_(end) {}

    bool atEnd() const { return at_ == end_; }

    // Matches `c` ignoring the case of letters.
    bool letter(char c)
    {
        // Only the text's character is raised to a capital, so `c` must be given as one.
        if (atEnd() || toUpper(*at_) != c)
            return false;
        ++at_;
        return true;
    }

    bool literal(char c)
    {
        if (atEnd() || *at_ != c)
            return false;
        ++at_;
        return true;
    }

    // A positive decimal number of at most `maxDigits` digits without a leading zero.
    std::optional<int> number(int maxDigits)
    {
        const char* p = at_;
        int value = 0;
        while (p != end_ && isDigit(*p) && p - at_ < maxDigits) {
            value = value * 10 + (*p - '0');
            ++p;
        }
        // With maxDigits 3, "1234" stops the loop before the 4, still a digit, so it is refused,
        // not cut to 123. A lone "0" fails as a leading zero does, which keeps port 0 out.
        if (p == at_ || *at_ == '0' || (p != end_ && isDigit(*p)))
            return std::nullopt;
        at_ = p;
        return value;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static char toUpper(char c)
    {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }

    const char* at_;
    const char* end_;
};

std::optional<Parity> parity(Cursor& in)
{
    if (in.letter('N'))
        return Parity::None;
    if (in.letter('E'))
        return Parity::Even;
    if (in.letter('O'))
        return Parity::Odd;
    return std::nullopt;
}

} // namespace

std::optional<LineDescriptor> parseLineDescriptor(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    std::size_t length = 0;
    // The limit is tested before the character is read, so text without a terminator is not read
    // beyond it. The terminator must fall within the limit too.
    while (length < PORT_DESCRIPTOR_MAX && text[length] != '\0')
        ++length;
    if (length == PORT_DESCRIPTOR_MAX)
        return std::nullopt;

    Cursor in(text, text + length);
    LineDescriptor line;
    if (!in.letter('C') || !in.letter('O') || !in.letter('M'))
        return std::nullopt;

    const auto port = in.number(kMaxPortDigits);
    if (!port || *port > kMaxPort || !in.literal(':'))
        return std::nullopt;
    line.port = *port;

    const auto baud = in.number(kMaxBaudDigits);
    if (!baud || std::ranges::find(kBaudRates, *baud) == kBaudRates.end() || !in.literal(','))
        return std::nullopt;
    line.baud = *baud;

    const auto par = parity(in);
    if (!par || !in.literal(','))
        return std::nullopt;
    line.parity = *par;

    const auto data = in.number(1);
    if (!data || *data < kMinDataBits || *data > kMaxDataBits || !in.literal(','))
        return std::nullopt;
    line.dataBits = *data;

    const auto stop = in.number(1);
    // Nothing may follow the stop bits, not even a space or a line end.
    if (!stop || *stop < kMinStopBits || *stop > kMaxStopBits || !in.atEnd())
        return std::nullopt;
    line.stopBits = *stop;

    return line;
}

} // namespace portlib
