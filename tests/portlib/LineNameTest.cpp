// What the name in PORT_COMn stands for: a serial device passed on as written, a line on the
// network (socket://HOST:PORT), or a name refused before anything is opened or looked up.
#include "LineName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

namespace portlib {

// In a failure's message.
inline void PrintTo(const SocketAddress& address, std::ostream* out)
{
    *out << "host \"" << address.host << "\" port \"" << address.port << '"';
}

// GoogleTest finds PrintTo through the namespace of the argument's type, so both overloads have to
// be in portlib. Kinds that these tests do not expect share one text.
inline void PrintTo(ErrorKind kind, std::ostream* out)
{
    *out << (kind == ErrorKind::BadAddress      ? "BadAddress"
             : kind == ErrorKind::UnknownScheme ? "UnknownScheme"
                                                : "another ErrorKind");
}

} // namespace portlib

namespace {

using portlib::ErrorKind;
using portlib::parseLineName;
using portlib::SocketAddress;

// The parser answers with a variant: a string for a device, a SocketAddress for a network line, or
// an ErrorKind for a refusal. These names must all come back as the string.
TEST(LineName, DeviceNamesPassThroughAsWritten)
{
    const char* const cases[] = {
        "/dev/ttyUSB0",
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
        "/tmp/rs232board-sim-1000/COM1",
        "relative/COM1",
        "COM5",
        R"(\\.\COM12)",
        // Something before a "://" that no scheme can be: still a path.
        "/tmp/socket://localhost:5000",
        "./socket://localhost:5000",
        "dir/socket://localhost:5000",
        "1socket://localhost:5000",
        "socket:/localhost:5000",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const auto parsed = parseLineName(name);
        // Asserted first, because std::get throws when the variant holds another alternative.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), name);
    }
}

TEST(LineName, SocketAddressesGiveHostAndPort)
{
    // 253 characters is the longest host accepted; the next test refuses 254, and the two together
    // fix the limit.
    const std::string longestHost(253, 'h');
    struct Case
    {
        // A std::string and not a plain pointer, because the longest name is put together at run
        // time.
        std::string name;
        SocketAddress address;
    };
    const Case cases[] = {
        {"socket://localhost:5000", {"localhost", "5000"}},
        {"socket://ser2net-box.example.org:3001", {"ser2net-box.example.org", "3001"}},
        {"socket://board_2.lan:4001", {"board_2.lan", "4001"}},
        {"socket://127.0.0.1:1", {"127.0.0.1", "1"}},
        {"socket://10.0.0.7:65535", {"10.0.0.7", "65535"}},
        {"socket://[::1]:5000", {"::1", "5000"}},
        {"socket://[2001:db8::42]:23", {"2001:db8::42", "23"}},
        {"socket://[fe80::1%lo]:7", {"fe80::1%lo", "7"}},
        {"socket://[::ffff:127.0.0.1]:80", {"::ffff:127.0.0.1", "80"}},
        // The scheme in any case; the host as written.
        {"SOCKET://Board.Example:2000", {"Board.Example", "2000"}},
        {"Socket://127.0.0.1:9", {"127.0.0.1", "9"}},
        {"socket://" + longestHost + ":1", {longestHost, "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseLineName(c.name);
        ASSERT_TRUE(std::holds_alternative<SocketAddress>(parsed));
        EXPECT_EQ(std::get<SocketAddress>(parsed), c.address);
    }
}

TEST(LineName, RefusesMalformedAddressesAndOtherSchemes)
{
    const std::string tooLongHost(254, 'h');
    struct Case
    {
        std::string name;
        ErrorKind why;
    };
    const Case cases[] = {
        // port
        {"socket://localhost", ErrorKind::BadAddress},
        {"socket://localhost:", ErrorKind::BadAddress},
        {"socket://localhost:0", ErrorKind::BadAddress},
        {"socket://localhost:65536", ErrorKind::BadAddress},
        {"socket://localhost:99999", ErrorKind::BadAddress},
        {"socket://localhost:100000", ErrorKind::BadAddress},
        {"socket://localhost:05000", ErrorKind::BadAddress},
        {"socket://localhost:-1", ErrorKind::BadAddress},
        {"socket://localhost:+80", ErrorKind::BadAddress},
        {"socket://localhost:http", ErrorKind::BadAddress},
        // trailing text
        {"socket://localhost:5000/", ErrorKind::BadAddress},
        {"socket://localhost:5000x", ErrorKind::BadAddress},
        {"socket://localhost:5000 ", ErrorKind::BadAddress},
        {"socket://localhost:5000\n", ErrorKind::BadAddress},
        {"socket://localhost:5000?raw", ErrorKind::BadAddress},
        {"socket://localhost:5000:6000", ErrorKind::BadAddress},
        {"socket://[::1]:5000]", ErrorKind::BadAddress},
        // host
        {"socket://", ErrorKind::BadAddress},
        {"socket://:5000", ErrorKind::BadAddress},
        {"socket://[]:5000", ErrorKind::BadAddress},
        {"socket://" + tooLongHost + ":1", ErrorKind::BadAddress},
        {"socket://local host:5000", ErrorKind::BadAddress},
        {"socket://user@localhost:5000", ErrorKind::BadAddress},
        {"socket://local/host:5000", ErrorKind::BadAddress},
        {"socket://$(reboot):5000", ErrorKind::BadAddress},
        {"socket://host;ls:5000", ErrorKind::BadAddress},
        {"socket://h%6Fst:5000", ErrorKind::BadAddress},
        {"socket://[::1_]:5000", ErrorKind::BadAddress},
        {"socket://[127.0.0.1]:5000", ErrorKind::BadAddress}, // brackets for IPv6 alone
        {"socket://[lab]:5000", ErrorKind::BadAddress},
        // IPv6 only in brackets, and the brackets whole
        {"socket://::1:5000", ErrorKind::BadAddress},
        {"socket://2001:db8::42:23", ErrorKind::BadAddress},
        {"socket://[::1:5000", ErrorKind::BadAddress},
        {"socket://[::1]5000", ErrorKind::BadAddress},
        {"socket://[::1]", ErrorKind::BadAddress},
        {"socket://::1]:5000", ErrorKind::BadAddress},
        // other schemes are refused, not guessed at
        {"rfc2217://localhost:5000", ErrorKind::UnknownScheme},
        {"tcp://127.0.0.1:5000", ErrorKind::UnknownScheme},
        {"telnet://localhost:23", ErrorKind::UnknownScheme},
        {"sockets://localhost:5000", ErrorKind::UnknownScheme},
        {"socket+tls://localhost:5000", ErrorKind::UnknownScheme},
        {"file:///dev/ttyS0", ErrorKind::UnknownScheme},
        {"loop://", ErrorKind::UnknownScheme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseLineName(c.name);
        ASSERT_TRUE(std::holds_alternative<ErrorKind>(parsed));
        // Checks the reason as well as the refusal, so an address error reported as an unknown
        // scheme fails the test.
        EXPECT_EQ(std::get<ErrorKind>(parsed), c.why);
    }
}

} // namespace
