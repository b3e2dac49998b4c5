// The line PORT_COMn names, under Wine: a port's bare name reaches the board on that port, and a
// line on the network that cannot be had is refused with its cause, within bounds. The far
// ends are real: the board on the COM ports Wine maps (wine-tests), and sockets of this
// process on 127.0.0.1.
//
// FailuresOfALineOnTheNetwork looks a name up, so it runs only in a network namespace of its
// own (the test's CMake runs it under unshare -n), where no lookup leaves the machine.
#include "Bounds.h"
#include "PortModule.h"
#include "RemoteBoardClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kLine = "COM1:9600,N,8,1";
constexpr const char* kSecondLine = "COM2:9600,N,8,1";
// A silent peer may hold the open up to its limit; how much longer it may take is generous.
constexpr int kConnectBoundMs = PORT_CONNECT_LIMIT_MS + kLongTimeoutMs;

fs::path modulePath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return (fs::path(path).parent_path() / PORT_MODULE_FROM_TEST).lexically_normal();
}

PortModule& port()
{
    static PortModule module(modulePath());
    return module;
}

// The C run-time's environment, which the module reads, and the process's, which a program it
// starts inherits: _putenv_s sets both.
void setLineName(const char* variable, const std::string& name)
{
    _putenv_s(variable, name.c_str());
}

// A socket of this process on 127.0.0.1, closed when this goes.
class LoopbackSocket
{
public:
    LoopbackSocket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~LoopbackSocket()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Bound to a port of its own, which it returns; 0 on failure.
    int bind()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (socket_ == INVALID_SOCKET ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    bool listen(int backlog) { return ::listen(socket_, backlog) == 0; }

    bool connect(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port));
        return ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

private:
    SOCKET socket_;
};

class LineNames : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    static void TearDownTestSuite() { WSACleanup(); }

    void SetUp() override { ASSERT_TRUE(port().loaded()) << port().error(); }

    void TearDown() override
    {
        port().CLOSECOM();
        setLineName("PORT_COM1", "");
        setLineName("PORT_COM2", "");
    }
};

// --- A port's name ---

// COM5 is mapped to the board and COM6 to nothing (wine-tests), so only the named port can
// have carried the byte.
TEST_F(LineNames, APortsNameReachesTheBoardOnThatPort)
{
    struct Case
    {
        const char* name;
        bool opens;
        DWORD cause; // when it does not
    };
    const Case cases[] = {
        {"COM5", true, 0},
        {"com5", true, 0},
        {"\\\\.\\COM5", true, 0},
        {"COM6", false, ERROR_FILE_NOT_FOUND},
        {"\\\\.\\COM6", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(board().reset() && board().answerQueries(false)) << board().error();
        setLineName("PORT_COM1", c.name);
        const int opened = port().OPENCOM(kLine);
        const DWORD cause = GetLastError();
        if (!c.opens) {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(cause, c.cause);
            port().CLOSECOM(); // should it have opened, the next case starts afresh
            continue;
        }
        ASSERT_NE(opened, 0);
        EXPECT_EQ(port().SENDBYTE(0x42), 1);
        EXPECT_EQ(board().received(1), Bytes{0x42});
        EXPECT_EQ(port().CLOSECOM(), 1);
    }
}

// However it is written, a port is held once: Wine's ports do not refuse a second opener
// themselves.
TEST_F(LineNames, APortIsHeldWhicheverWayItIsNamed)
{
    ASSERT_TRUE(board().reset()) << board().error();
    PortModuleCopy other(modulePath());
    ASSERT_TRUE(other.loaded());
    setLineName("PORT_COM1", "COM5");
    ASSERT_NE(port().OPENCOM(kLine), 0);
    for (const char* spelling : {"\\\\.\\com5", "//./COM5", "COM5"}) {
        SCOPED_TRACE(spelling);
        setLineName("PORT_COM2", spelling);
        const int opened = other->OPENCOM(kSecondLine);
        const DWORD cause = GetLastError();
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(cause, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    ASSERT_EQ(port().CLOSECOM(), 1);
    EXPECT_NE(other->OPENCOM(kSecondLine), 0);
    EXPECT_EQ(other->CLOSECOM(), 1);
}

// --- A line on the network that cannot be had ---

TEST_F(LineNames, FailuresOfALineOnTheNetwork)
{
    const char* confined = std::getenv("LOOKUPS_CONFINED");
    ASSERT_TRUE(confined != nullptr && std::string(confined) == "1")
        << "looks a name up: run it in a network namespace of its own, as its CMake does";

    // Bound but not listening: a connection is refused.
    LoopbackSocket closed;
    const int closedPort = closed.bind();
    ASSERT_NE(closedPort, 0);
    // Listening, its queue of one full: further connections are never answered.
    LoopbackSocket silent;
    const int silentPort = silent.bind();
    ASSERT_NE(silentPort, 0);
    ASSERT_TRUE(silent.listen(0));
    LoopbackSocket queued;
    ASSERT_TRUE(queued.connect(silentPort));

    const auto at = [](int port) { return "socket://127.0.0.1:" + std::to_string(port); };
    struct Case
    {
        const char* what;
        std::string name;
        DWORD cause;
        int boundMs;
    };
    const std::vector<Case> cases = {
        {"connection refused", at(closedPort), WSAECONNREFUSED, kPromptlyMs},
        {"no port", "socket://127.0.0.1", ERROR_INVALID_PARAMETER, kPromptlyMs},
        {"port 0", "socket://127.0.0.1:0", ERROR_INVALID_PARAMETER, kPromptlyMs},
        {"more after the port", at(closedPort) + "/1", ERROR_INVALID_PARAMETER, kPromptlyMs},
        {"unknown scheme", "rfc2217://127.0.0.1:2217", ERROR_INVALID_PARAMETER, kPromptlyMs},
        {"unresolvable host", "socket://no-such-host.invalid:4001", WSAHOST_NOT_FOUND, kPromptlyMs},
        {"silent peer", at(silentPort), WSAETIMEDOUT, kConnectBoundMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLineName("PORT_COM1", c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port().OPENCOM(kLine), 0);
        const DWORD cause = GetLastError();
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        EXPECT_EQ(cause, c.cause);
        EXPECT_LT(tookMs, c.boundMs);
        EXPECT_EQ(port().CLOSECOM(), 0) << "a line was left open";
    }
}

} // namespace
