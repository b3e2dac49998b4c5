// How a line on the network fails, through the real module: the cause in errno and, with
// PORT_DEBUG set, the one line naming the entry point, the line's name and the cause. Runs in a
// network namespace of its own (in_own_network.sh), so the names it looks up and the addresses
// it tries never reach a network.
#include "Bounds.h"
#include "FailedCall.h"
#include "Loopback.h"
#include "OpenAfterPeerClosed.h"
#include "PortModule.h"
#include "portlib/Port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kLine = "COM1:9600,N,8,1";
constexpr const char* kLineVariable = "PORT_COM1";
constexpr const char* kDebugVariable = "PORT_DEBUG";
// However an open fails, it returns: well within the connect limit plus the machine's slack.
constexpr int kOpenReturnsWithinMs = PORT_CONNECT_LIMIT_MS + kLongTimeoutMs;

PortModule& port()
{
    static PortModule module(PORT_MODULE_PATH);
    return module;
}

// What a case puts at the far end, kept while the call runs.
class Setting
{
public:
    Setting() = default;
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    ~Setting()
    {
        for (std::thread& server : servers_)
            server.join();
        for (const int fd : held_)
            close(fd);
    }

    int keep(int fd)
    {
        if (fd >= 0)
            held_.push_back(fd);
        return fd;
    }

    // A server of the case's own, busy while the call runs.
    void serve(std::function<void()> server) { servers_.emplace_back(std::move(server)); }

    // What PORT_COM1 names for the case.
    std::string name;

private:
    std::vector<int> held_;
    std::vector<std::thread> servers_;
};

// A server that never completes a connection: its queue of one is taken by a connection of the
// test's own, so every further connection attempt is dropped unanswered.
bool silentServer(Setting& at)
{
    const LoopbackPort listener = listenOnLoopback(0);
    if (at.keep(listener.fd) < 0)
        return false;
    const int filler = at.keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port);
    at.name = listener.name();
    return filler >= 0 &&
           connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A line opened on a server that then closes the connection.
bool closedByTheServer(Setting& at)
{
    const LoopbackPort listener = listenOnLoopback();
    if (at.keep(listener.fd) < 0)
        return false;
    at.name = listener.name();
    if (setenv(kLineVariable, at.name.c_str(), 1) != 0 || port().OPENCOM(kLine) == 0)
        return false;
    const int connection = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0 && close(connection) == 0 && port().TIMEOUT(kLongTimeoutMs) != 0;
}

// A server whose line is taken: it accepts, says so in words and closes, as ser2net does.
bool turnedAway(Setting& at)
{
    const LoopbackPort listener = listenOnLoopback();
    if (at.keep(listener.fd) < 0)
        return false;
    at.name = listener.name();
    at.serve([fd = listener.fd] {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, kLongTimeoutMs) != 1)
            return;
        const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        const char words[] = "Port already in use\r\n";
        if (connection >= 0 && send(connection, words, sizeof words - 1, MSG_NOSIGNAL) >= 0)
            close(connection);
    });
    return true;
}

bool refusedPort(Setting& at)
{
    const LoopbackPort refusing = refusingPort();
    at.name = refusing.name();
    return at.keep(refusing.fd) >= 0;
}

TEST(SocketFailures, EachFailureLeavesItsCauseAndWithPortDebugOneLine)
{
    ASSERT_TRUE(port().loaded()) << port().error();

    struct Call
    {
        const char* entry;
        int failed;
        std::function<int()> run;
    };
    const Call open{"OPENCOM", 0, [] { return port().OPENCOM(kLine); }};
    const Call read{"READBYTE", PORT_NO_BYTE, [] { return port().READBYTE(); }};
    const Call send{"SENDBYTE", 0, [] { return port().SENDBYTE(0xAA); }};

    const auto named = [](const char* name) {
        return [name](Setting& at) {
            at.name = name;
            return true;
        };
    };
    struct Case
    {
        const char* what;
        std::function<bool(Setting&)> prepare; // sets what PORT_COM1 names
        const Call& call;
        std::vector<int> causes; // errno afterwards: any of these
        const char* meaning;     // what the debug line says
    };
    const Case cases[] = {
        {"host not found",
         named("socket://no-such-host.invalid:5000"),
         open,
         {ENXIO},
         "host not found"},
        {"port refused", refusedPort, open, {ECONNREFUSED}, "connection refused"},
        {"network unreachable",
         named("socket://198.51.100.7:5000"),
         open,
         {ENETUNREACH, EHOSTUNREACH},
         "unreachable"},
        {"server never completes the connection", silentServer, open, {ETIMEDOUT}, "timed out"},
        {"server turns the connection away", turnedAway, open, {EBUSY}, "busy"},
        {"server turns the connection away before the open has read its input",
         [](Setting& at) {
             holdOpenUntilPeerClosed(true);
             return turnedAway(at);
         },
         open,
         {EBUSY},
         "busy"},
        {"no port", named("socket://127.0.0.1"), open, {EINVAL}, "not a line on the network"},
        {"port 0", named("socket://127.0.0.1:0"), open, {EINVAL}, "not a line on the network"},
        {"port too high",
         named("socket://127.0.0.1:65536"),
         open,
         {EINVAL},
         "not a line on the network"},
        {"IPv6 without brackets",
         named("socket://::1:5000"),
         open,
         {EINVAL},
         "not a line on the network"},
        {"host with a character no host has",
         named("socket://board!:5000"),
         open,
         {EINVAL},
         "not a line on the network"},
        {"rfc2217://",
         named("rfc2217://127.0.0.1:5000"),
         open,
         {EINVAL},
         "only socket://HOST:PORT"},
        {"tcp://", named("tcp://127.0.0.1:5000"), open, {EINVAL}, "only socket://HOST:PORT"},
        {"read after the server closed", closedByTheServer, read, {EIO}, "gone away"},
        {"send after the server closed", closedByTheServer, send, {EIO}, "gone away"},
    };

    for (const auto& c : cases) {
        for (const char* debug : {static_cast<const char*>(nullptr), "", "1"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", PORT_DEBUG "
                                            << (debug ? '"' + std::string(debug) + '"' : "unset"));
            Setting at;
            ASSERT_TRUE(c.prepare(at)) << std::strerror(errno);
            ASSERT_EQ(setenv(kLineVariable, at.name.c_str(), 1), 0);
            if (debug != nullptr) {
                ASSERT_EQ(setenv(kDebugVariable, debug, 1), 0);
            }

            const auto start = std::chrono::steady_clock::now();
            const Observed seen = observe(c.call.run);
            const auto took = std::chrono::steady_clock::now() - start;
            holdOpenUntilPeerClosed(false);
            unsetenv(kDebugVariable);
            port().CLOSECOM();

            EXPECT_LT(took, std::chrono::milliseconds(kOpenReturnsWithinMs));
            EXPECT_EQ(seen.result, c.call.failed);
            EXPECT_NE(std::find(c.causes.begin(), c.causes.end(), seen.error), c.causes.end())
                << "errno " << seen.error;
            if (debug == nullptr || *debug == '\0') {
                EXPECT_EQ(seen.written, "");
                continue;
            }
            const std::string& line = seen.written;
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one whole line: " << line;
            EXPECT_EQ(line.rfind(std::string(c.call.entry) + ": " + at.name + ": ", 0), 0u) << line;
            EXPECT_NE(line.find(c.meaning), std::string::npos) << line;
        }
    }
}

} // namespace
