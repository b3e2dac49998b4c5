// rs232board-sim --listen: the board on a TCP socket, reached as socket://HOST:PORT. The test
// is the program at the other end, with plain sockets on loopback.
#include "SimProcess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ExitFailure = 1;
constexpr int PatienceMs = int(SimProcess::Patience.count());
// How long a byte that must not come is waited for.
constexpr int SilenceMs = 600;
const std::string SocketScheme = "socket://";

// A program's end of the line: one TCP connection to the address the board printed.
class Client
{
public:
    explicit Client(const std::string& address)
    {
        const std::string rest = address.substr(SocketScheme.size());
        const auto colon = rest.rfind(':');
        std::string host = rest.substr(0, colon);
        if (host.starts_with("["))
            host = host.substr(1, host.size() - 2);
        const std::string port = rest.substr(colon + 1);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (!address.starts_with(SocketScheme) || colon == std::string::npos ||
            ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
            error_ = EINVAL;
            return;
        }
        fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
            error_ = errno;
            Close();
        }
        ::freeaddrinfo(found);
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Error() const { return error_; } // the connect's errno

    // How the board logs this client: its address and port as the board sees them.
    std::string Name() const
    {
        sockaddr_storage own{};
        socklen_t length = sizeof own;
        char host[NI_MAXHOST];
        char port[NI_MAXSERV];
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
            ::getnameinfo(reinterpret_cast<sockaddr*>(&own), length, host, sizeof host, port,
                          sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            return "?";
        return own.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                         : std::string(host) + ":" + port;
    }

    bool Send(std::initializer_list<std::uint8_t> bytes) const
    {
        const std::vector<std::uint8_t> all(bytes);
        return ::send(fd_, all.data(), all.size(), MSG_NOSIGNAL) == ssize_t(all.size());
    }

    // The next byte, or nothing when none comes within the bound or the stream ended.
    std::optional<std::uint8_t> Read(int boundMs = PatienceMs)
    {
        std::uint8_t byte = 0;
        return Receive(&byte, boundMs) == 1 ? std::optional(byte) : std::nullopt;
    }

    // The board closed the connection in good order: the end of the stream, not a reset.
    bool EndsWithin(int boundMs = PatienceMs)
    {
        std::uint8_t byte = 0;
        return Receive(&byte, boundMs) == 0;
    }

    // Goes with a reset, as a program that is killed or unplugged: the board's next write fails.
    void Reset()
    {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    // 1, 0 at the end of the stream, -1 for an error or nothing within the bound.
    ssize_t Receive(std::uint8_t* byte, int boundMs)
    {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, boundMs) != 1)
            return -1;
        return ::recv(fd_, byte, 1, 0);
    }

    int fd_ = -1;
    int error_ = 0;
};

std::string Joined(const QStringList& arguments)
{
    return arguments.join(' ').toStdString();
}

// A board started on a socket, and its address from the start line.
struct BoardOnSocket
{
    explicit BoardOnSocket(const QStringList& arguments) : process(arguments) {}

    bool Start()
    {
        if (!process.WaitStarted())
            return false;
        address = process.Device();
        return address.starts_with(SocketScheme);
    }

    // A client the board has taken, or one that failed, said why.
    ::testing::AssertionResult Served(Client& client)
    {
        if (!client.Connected())
            return ::testing::AssertionFailure() << "connect: " << std::strerror(client.Error());
        if (!process.WaitForLine("  Verbindung von " + client.Name()))
            return ::testing::AssertionFailure() << "the board did not log " << client.Name();
        return ::testing::AssertionSuccess();
    }

    SimProcess process;
    std::string address;
};

TEST(SimOnASocket, AnswersFramesWithTheBoardsFaults)
{
    struct Case
    {
        QStringList arguments;
        std::vector<std::uint8_t> reply; // to AA 58
        const char* logged;
    };
    const Case cases[] = {
        {{}, {0x5A}, "AA 58 → 5A"},
        {{"--noise-before-reply", "12,7e"},
         {0x12, 0x7E, 0x5A},
         "AA 58 → 5A, davor Störbytes 12 7E"},
        {{"--reply-delay", "200"}, {0x5A}, "AA 58 → 5A, nach 200 ms"},
        {{"--no-reply"}, {}, "AA 58 → keine Antwort"},
    };
    const QRegularExpression startLine(R"(^Virtuelle Platine an socket://127\.0\.0\.1:(\d+)$)");
    const QRegularExpression setLogged(R"(^\d\d:\d\d:\d\d\.\d{3}  AA 55 09  Port 0 = 9$)");
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        BoardOnSocket board(QStringList{"--listen", "127.0.0.1:0", "--inputs", "0x5A"} +
                            c.arguments);
        ASSERT_TRUE(board.Start()) << board.process.Errors();
        const auto match = startLine.match(QString::fromStdString(board.process.StartLine()));
        ASSERT_TRUE(match.hasMatch()) << board.process.StartLine();
        EXPECT_GT(match.captured(1).toInt(), 0); // the port the system chose, not 0

        Client client(board.address);
        ASSERT_TRUE(board.Served(client));
        EXPECT_TRUE(client.Send({0xAA, 0x55, 0x09}));
        const auto set = board.process.WaitForLine("AA 55 09");
        ASSERT_TRUE(set);
        EXPECT_TRUE(setLogged.match(QString::fromStdString(*set)).hasMatch()) << *set;

        EXPECT_TRUE(client.Send({0xAA, 0x58}));
        for (const std::uint8_t expected : c.reply)
            EXPECT_EQ(client.Read(), std::optional(expected));
        EXPECT_TRUE(board.process.WaitForLine(c.logged));
        if (c.reply.empty()) {
            EXPECT_EQ(client.Read(SilenceMs), std::nullopt);
        }

        client.Close();
        EXPECT_TRUE(board.process.WaitForLine("  Verbindung beendet"));
        EXPECT_EQ(board.process.Stop(), 0);
    }
}

// One program at a time, as on a serial port: a second one's connect is refused at once while
// the first is served, and taken once the first has gone. The board outlives each client, and
// a reply due to a client that went is not handed to the next one.
TEST(SimOnASocket, ServesOneClientAtATime)
{
    BoardOnSocket board({"--listen", "127.0.0.1:0", "--inputs", "0x21", "--reply-delay", "200"});
    ASSERT_TRUE(board.Start()) << board.process.Errors();

    auto first = std::make_unique<Client>(board.address);
    ASSERT_TRUE(board.Served(*first));
    {
        Client refused(board.address);
        EXPECT_FALSE(refused.Connected());
        EXPECT_EQ(refused.Error(), ECONNREFUSED) << std::strerror(refused.Error());
    }
    EXPECT_TRUE(first->Send({0xAA, 0x58}));
    EXPECT_EQ(first->Read(), std::optional<std::uint8_t>(0x21));

    // Leaves with a query whose reply is not yet due.
    EXPECT_TRUE(first->Send({0xAA, 0x58}));
    ASSERT_TRUE(board.process.WaitForLine("AA 58 → 21"));
    first.reset();
    ASSERT_TRUE(board.process.WaitForLine("  Verbindung beendet"));

    Client second(board.address);
    ASSERT_TRUE(board.Served(second));
    EXPECT_EQ(second.Read(SilenceMs), std::nullopt) << "the first client's reply";
    EXPECT_TRUE(second.Send({0xAA, 0x55, 0x03}));
    EXPECT_TRUE(board.process.WaitForLine("AA 55 03  Port 0 = 3"));
    EXPECT_TRUE(second.Send({0xAA, 0x58}));
    EXPECT_EQ(second.Read(), std::optional<std::uint8_t>(0x21));
    second.Close();
    EXPECT_TRUE(board.process.WaitForLine("  Verbindung beendet"));

    Client third(board.address);
    EXPECT_TRUE(board.Served(third));
    EXPECT_EQ(board.process.Stop(), 0);
}

// Replies written after the client has gone meet a closed connection: the board must not die
// of SIGPIPE, and serves the next client. Whether a reply goes out before or after the client's
// reset is the machine's timing, so a number of clients try.
TEST(SimOnASocket, OutlivesClientsThatLeaveWithoutTheirReplies)
{
    constexpr int Clients = 20;
    BoardOnSocket board({"--listen", "127.0.0.1:0", "--inputs", "0x42"});
    ASSERT_TRUE(board.Start()) << board.process.Errors();
    for (int i = 0; i < Clients; ++i) {
        SCOPED_TRACE(i);
        Client leaving(board.address);
        ASSERT_TRUE(board.Served(leaving));
        EXPECT_TRUE(leaving.Send({0xAA, 0x58, 0xAA, 0x58, 0xAA, 0x58, 0xAA, 0x58}));
        leaving.Reset();
        ASSERT_TRUE(board.process.WaitForLine("  Verbindung beendet"));
    }
    Client next(board.address);
    ASSERT_TRUE(board.Served(next));
    EXPECT_TRUE(next.Send({0xAA, 0x58}));
    EXPECT_EQ(next.Read(), std::optional<std::uint8_t>(0x42));
    EXPECT_EQ(board.process.Stop(), 0);
}

// A hang-up takes the line away for good: the client sees the end of its stream, and nobody is
// taken after it.
TEST(SimOnASocket, HangUpEndsTheClientsStream)
{
    BoardOnSocket board({"--listen", "127.0.0.1:0", "--hang-up-after", "1500"});
    ASSERT_TRUE(board.Start()) << board.process.Errors();
    Client client(board.address);
    ASSERT_TRUE(board.Served(client));
    ASSERT_TRUE(board.process.WaitForLine("Leitung aufgelegt"));
    EXPECT_TRUE(client.EndsWithin());

    Client later(board.address);
    EXPECT_EQ(later.Error(), ECONNREFUSED) << std::strerror(later.Error());
    EXPECT_EQ(board.process.Stop(), 0);
}

// Where the board listens: loopback unless a host is named, a numeric one here (no name is
// looked up), and what the start line then says.
TEST(SimOnASocket, ListensWhereItIsTold)
{
    // A port free a moment ago, for the case that names one.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof loopback;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&loopback), &length), 0);
    ::close(probe);
    const QString port = QString::number(ntohs(loopback.sin_port));

    struct Case
    {
        QString listen;
        QString startLine; // a port of the system's choice stands as a number
    };
    const Case cases[] = {
        {"0", R"(socket://127\.0\.0\.1:\d+)"},
        {":0", R"(socket://127\.0\.0\.1:\d+)"},
        {"127.0.0.1:" + port, R"(socket://127\.0\.0\.1:)" + port},
        {port, R"(socket://127\.0\.0\.1:)" + port},
        {"[::1]:0", R"(socket://\[::1\]:\d+)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen.toStdString());
        BoardOnSocket board({"--listen", c.listen});
        ASSERT_TRUE(board.Start()) << board.process.Errors();
        const QRegularExpression expected("^Virtuelle Platine an " + c.startLine + "$");
        EXPECT_TRUE(expected.match(QString::fromStdString(board.process.StartLine())).hasMatch())
            << board.process.StartLine();
        Client client(board.address);
        EXPECT_TRUE(board.Served(client));
        EXPECT_EQ(board.process.Stop(), 0);
    }
}

TEST(SimOnASocket, APortInUseIsRefused)
{
    BoardOnSocket first({"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(first.Start()) << first.process.Errors();
    BoardOnSocket second(
        {"--listen", QString::fromStdString(first.address.substr(SocketScheme.size()))});
    EXPECT_EQ(second.process.WaitExited(), ExitFailure);
    EXPECT_NE(second.process.Errors().find("ist belegt"), std::string::npos);
    EXPECT_TRUE(second.process.Lines().empty());
}

// A host by name, looked up in a network namespace of the board's own, where no query leaves
// the machine.
TEST(SimOnASocket, LooksUpANamedHost)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(std::system("unshare --map-root-user --net true 2>/dev/null"), 0)
        << "the named-host cases need a network namespace (unshare --map-root-user --net)";
    const QString program = folder.filePath("in-namespace");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "exec unshare --map-root-user --net sh -c "
                 "'ip link set lo up && exec \"$0\" \"$@\"' \"$BOARD\" \"$@\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BOARD", SimProcess::BuiltProgram());

    {
        SimProcess board({"--listen", "localhost:0"}, environment, program);
        ASSERT_TRUE(board.WaitStarted()) << board.Errors();
        const QRegularExpression loopback(R"(^socket://(127\.0\.0\.1|\[::1\]):\d+$)");
        EXPECT_TRUE(loopback.match(QString::fromStdString(board.Device())).hasMatch())
            << board.StartLine();
        EXPECT_EQ(board.Stop(), 0);
    }
    SimProcess nowhere({"--listen", "rs232board-nowhere.invalid:5000"}, environment, program);
    EXPECT_EQ(nowhere.WaitExited(), ExitFailure);
    EXPECT_NE(nowhere.Errors().find("„rs232board-nowhere.invalid“ ist nicht zu finden"),
              std::string::npos)
        << nowhere.Errors();
}

// The board with its window, on the offscreen platform: the same line behind it.
TEST(SimOnASocket, ServesWithItsWindowToo)
{
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(SimProcess::BuiltProgram(), {"--listen", "127.0.0.1:0", "--inputs", "0x81"});
    ASSERT_TRUE(process.waitForStarted(PatienceMs));
    std::string line;
    while (!line.ends_with('\n') && process.waitForReadyRead(PatienceMs))
        line += process.readAllStandardOutput().toStdString();
    const std::string prefix = "Virtuelle Platine an ";
    ASSERT_TRUE(line.starts_with(prefix)) << line << process.readAllStandardError().toStdString();
    Client client(line.substr(prefix.size(), line.find('\n') - prefix.size()));
    ASSERT_TRUE(client.Connected()) << std::strerror(client.Error());
    EXPECT_TRUE(client.Send({0xAA, 0x58}));
    EXPECT_EQ(client.Read(), std::optional<std::uint8_t>(0x81));
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(PatienceMs));
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
