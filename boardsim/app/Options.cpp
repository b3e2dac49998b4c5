/*
 * Reads the command line into an Options value, or throws UsageError with a German message. The
 * loop splits each argument into a name and an optional attached value, then a chain of
 * comparisons picks the option and calls the small lambdas that fetch, check or refuse its value.
 * The parsers above return nullopt for bad text and leave the message to the loop, which knows the
 * option's name. Conflicts between options are checked after the loop, so their order on the
 * command line does not matter.
 */
#include "Options.h"

#include "SocketLine.h"

#include <cctype>
#include <charconv>
#include <string_view>

namespace boardsim {

namespace {

constexpr unsigned long MaxMilliseconds = 3'600'000; // an hour: longer is a typo

// Accepts text only if all of it is a number from 0 to max, max included.
std::optional<unsigned long> Number(std::string_view text, int base, unsigned long max)
{
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first foreign character, so the end is compared as well:
    // "12x" would otherwise pass as 12. Signs and leading blanks are refused too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> Byte(std::string_view text, bool hexOnly)
{
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex)
        text.remove_prefix(2);
    // The same digits depend on the mode: "10" is 10, but 16 with hexOnly or as "0x10". A bare
    // "0x" leaves empty text, which Number refuses.
    const auto value = Number(text, hex || hexOnly ? 16 : 10, 0xFF);
    if (!value)
        return std::nullopt;
    return std::uint8_t(*value);
}

bool IsHostName(std::string_view text)
{
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return !text.empty();
}

// [HOST:]PORT, an IPv6 address in brackets: [::1]:5000.
std::optional<ListenAddress> Listening(std::string_view text)
{
    // The host keeps its default unless the text names one, as with "5000" or ":5000".
    ListenAddress address;
    std::string_view port = text;
    if (text.starts_with("[")) {
        const auto close = text.find("]:");
        // In "[::1]:5000" the "]:" is at 4, so the host is the 3 characters from 1 and the port
        // starts at 6.
        const std::string host(text.substr(1, close == text.npos ? 0 : close - 1));
        if (close == text.npos || !IsIpv6Address(host))
            return std::nullopt;
        address.host = host;
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != text.npos) {
        // The last colon splits the text, so a bare "::1" gives the host ":", which IsHostName
        // refuses.
        const auto host = text.substr(0, colon);
        if (!host.empty() && !IsHostName(host)) // an IPv6 address without brackets, too
            return std::nullopt;
        if (!host.empty())
            address.host = host;
        port = text.substr(colon + 1);
    }
    const auto number = Number(port, 10, 65535);
    if (!number)
        return std::nullopt;
    address.port = std::uint16_t(*number);
    return address;
}

std::string Quoted(std::string_view text)
{
    return "„" + std::string(text) + "“";
}

} // namespace

Options ParseOptions(int argc, const char* const* argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::optional<std::string_view> attached;
        // Only the first equals sign splits, so a value may contain more: "--link=/a=b" gives the
        // path "/a=b". The name is cut last, because the value is taken from it.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Call it at most once per option: without an attached value it moves i on to the next
        // argument, which the loop then skips. A separate value starting with "--" counts as
        // missing, but "--link=--x" passes.
        const auto value = [&]() -> std::string_view {
            if (attached)
                return *attached;
            if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
                throw UsageError("Option " + Quoted(name) + " braucht einen Wert");
            return argv[++i];
        };
        // Returns the exception and leaves the throw to the caller.
        const auto bad = [&](std::string_view given, std::string_view expected) {
            return UsageError("ungültiger Wert " + Quoted(given) + " für " + Quoted(name) + ": " +
                              std::string(expected) + " erwartet");
        };
        const auto flag = [&](bool& target) {
            if (attached)
                throw UsageError("Option " + Quoted(name) + " nimmt keinen Wert");
            target = true;
        };
        const auto milliseconds = [&] {
            const auto text = value();
            const auto number = Number(text, 10, MaxMilliseconds);
            if (!number)
                throw bad(text, "Millisekunden von 0 bis 3600000");
            return std::chrono::milliseconds(*number);
        };

        if (name == "--help") {
            flag(options.help);
        } else if (name == "--headless") {
            flag(options.headless);
        } else if (name == "--start-tool") {
            flag(options.startTool);
        } else if (name == "--no-reply") {
            flag(options.faults.noReply);
        } else if (name == "--link") {
            options.link = value();
            // An attached value can be empty, as in "--link=". It is refused here because an empty
            // link later means that none was given.
            if (options.link.empty())
                throw bad("", "ein Pfad");
        } else if (name == "--device") {
            options.device = value();
            if (options.device.empty())
                throw bad("", "ein Gerät");
        } else if (name == "--listen") {
            const auto text = value();
            options.listen = Listening(text);
            if (!options.listen)
                throw bad(text, "[RECHNER:]PORT mit PORT 0..65535, IPv6 in eckigen Klammern");
        } else if (name == "--inputs") {
            const auto text = value();
            const auto byte = Byte(text, false);
            if (!byte)
                throw bad(text, "0x00..0xFF oder 0..255");
            options.inputs = *byte;
        } else if (name == "--reply-delay") {
            options.faults.replyDelay = milliseconds();
        } else if (name == "--hang-up-after") {
            options.hangUpAfter = milliseconds();
        } else if (name == "--noise-before-reply") {
            const auto text = value();
            // A repeated option replaces the earlier list, just as the other options keep their
            // last value.
            options.faults.noiseBeforeReply.clear();
            // For "12,7E" the first pass reads 0x12 and cuts through the comma; the second finds
            // no comma, reads 0x7E and ends. A trailing comma leaves an empty last piece, which
            // Byte refuses.
            for (std::string_view rest = text;;) {
                const auto comma = rest.find(',');
                const auto byte = Byte(rest.substr(0, comma), true);
                if (!byte)
                    throw bad(text, "Hex-Bytes mit Komma getrennt, z. B. 12,7E");
                options.faults.noiseBeforeReply.push_back(*byte);
                if (comma == rest.npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
        } else if (name.starts_with("-")) {
            throw UsageError("unbekannte Option " + Quoted(name));
        } else {
            throw UsageError("unerwartetes Argument " + Quoted(name));
        }
    }
    // A real cable's far end is another computer's; a tool here would find no board.
    if (options.startTool && !options.device.empty())
        throw UsageError("--start-tool und --device schließen einander aus: das andere Ende "
                         "des Kabels gehört einem anderen Rechner");
    // An empty device or link here means the option was not given, since the loop refuses empty
    // values.
    if (options.listen && !options.device.empty())
        throw UsageError("--listen und --device schließen einander aus");
    if (options.listen && !options.link.empty())
        throw UsageError("--link gilt nur für das Pseudo-Terminal, nicht zusammen mit --listen");
    if (!options.link.empty() && !options.device.empty())
        throw UsageError("--link gilt nur für das Pseudo-Terminal, nicht zusammen mit --device");
    return options;
}

} // namespace boardsim
