// sim_under_wine_test - the Windows rs232board-sim.exe under Wine, reached from this machine:
// plain Linux sockets on loopback (Wine's loopback is this machine's) and, inside Wine, the real
// Port.dll through sim_port_client.exe with PORT_COM1=socket://127.0.0.1:PORT.
//
// The environment names the pieces: WINE (Wine's loader), WINEPREFIX (the tests' prefix),
// SIM_PROGRAM (rs232board-sim.exe), PORT_MODULE (Port.dll), PORT_CLIENT (sim_port_client.exe),
// BOARD_LINK (the path the prefix maps COM1 to).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Wine starts a program in a second or two on a busy machine; all else here is at once.
constexpr std::chrono::milliseconds StartBound{20000};
constexpr std::chrono::milliseconds Patience{5000};
// How long a byte that must not come is waited for.
constexpr std::chrono::milliseconds Silence{600};
const std::string StartPrefix = "Virtuelle Platine an socket://127.0.0.1:";
// Wine's settings as for every test under Wine (wine-tests): quiet, nothing offered for
// download, no display.
const std::vector<std::string> WineSettings = {
    "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// A Windows program under Wine, its stdout and stderr read line by line; ended by the test.
class WineProgram
{
public:
    explicit WineProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> command{Environment("WINE")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : command)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = environment;
        variables.insert(variables.end(), WineSettings.begin(), WineSettings.end());
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string_view text(*variable);
            const bool ours = std::any_of(variables.begin(), variables.end(), [&](const auto& set) {
                return text.substr(0, text.find('=') + 1) == set.substr(0, set.find('=') + 1);
            });
            if (!ours && !text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY="))
                variables.emplace_back(text);
        }
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (pid_ > 0)
            exited_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~WineProgram()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {out_, err_, exited_})
            if (fd >= 0)
                ::close(fd);
    }
    WineProgram(const WineProgram&) = delete;
    WineProgram& operator=(const WineProgram&) = delete;

    // The next line on stdout that contains text, lines before it passed over; Windows' line
    // ends without their carriage return.
    std::optional<std::string> WaitForLine(const std::string& text,
                                           std::chrono::milliseconds bound = Patience)
    {
        const auto deadline = Clock::now() + bound;
        while (true) {
            for (; next_ < lines_.size(); ++next_)
                if (lines_[next_].find(text) != std::string::npos)
                    return lines_[next_++];
            if (!ReadMore(out_, outPartial_, lines_, deadline))
                return std::nullopt;
        }
    }

    std::string Errors()
    {
        std::vector<std::string> lines;
        while (ReadMore(err_, errPartial_, lines, Clock::now()))
            ;
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text + errPartial_;
    }

    // Ctrl+C, as Wine gives a console program SIGINT; the exit code, or -1 without an end.
    int Interrupt() { return ::kill(pid_, SIGINT) == 0 ? WaitExited(Patience) : -1; }
    int WaitExited(std::chrono::milliseconds bound)
    {
        pollfd ended{exited_, POLLIN, 0};
        if (!status_ && ::poll(&ended, 1, int(bound.count())) == 1) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_)
                status_ = status;
        }
        if (!status_ || !WIFEXITED(*status_))
            return -1;
        return WEXITSTATUS(*status_);
    }

private:
    static bool ReadMore(int fd, std::string& partial, std::vector<std::string>& lines,
                         Clock::time_point deadline)
    {
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, MsLeft(deadline)) != 1)
            return false;
        char chunk[512];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return false;
        partial.append(chunk, std::size_t(count));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            std::string line = partial.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            partial.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int exited_ = -1;
    std::optional<int> status_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::string outPartial_;
    std::string errPartial_;
};

// The board's port from its start line, or 0.
std::uint16_t StartedOn(WineProgram& board)
{
    const auto line = board.WaitForLine(StartPrefix, StartBound);
    if (!line || !line->starts_with(StartPrefix))
        return 0;
    return std::uint16_t(std::atoi(line->c_str() + StartPrefix.size()));
}

// A program's end of the line on this machine: one TCP connection to the board.
class Client
{
public:
    explicit Client(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in board{};
        board.sin_family = AF_INET;
        board.sin_port = htons(port);
        board.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&board), sizeof board) != 0) {
            error_ = errno;
            Close();
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Error() const { return error_; }
    // How the board logs this client.
    std::string Name() const
    {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length);
        return "127.0.0.1:" + std::to_string(ntohs(own.sin_port));
    }
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // One byte within the bound; -1 for none, -2 for the end of the stream.
    int Receive(std::chrono::milliseconds bound = Patience)
    {
        pollfd input{fd_, POLLIN, 0};
        if (::poll(&input, 1, int(bound.count())) != 1)
            return -1;
        std::uint8_t byte = 0;
        const ssize_t count = ::recv(fd_, &byte, 1, 0);
        return count == 1 ? byte : count == 0 ? -2 : -1;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The board listens again only once it has seen the last client go: a connect until it does.
std::optional<std::string> ConnectOnceListening(std::uint16_t port, std::unique_ptr<Client>& client)
{
    const auto deadline = Clock::now() + Patience;
    do {
        client = std::make_unique<Client>(port);
        if (client->Connected())
            return client->Name();
    } while (client->Error() == ECONNREFUSED && Clock::now() < deadline &&
             ::poll(nullptr, 0, 10) == 0);
    return std::nullopt;
}

class SimUnderWine : public ::testing::Test
{
protected:
    static std::string Program() { return Environment("SIM_PROGRAM"); }
};

TEST_F(SimUnderWine, ServesOneClientOnTheHostAtATimeAndEndsOnCtrlC)
{
    WineProgram board({Program(), "--headless", "--listen", "127.0.0.1:0", "--inputs", "0x5A"});
    const std::uint16_t port = StartedOn(board);
    ASSERT_NE(port, 0) << board.Errors();

    Client first(port);
    ASSERT_TRUE(first.Connected()) << std::strerror(first.Error());
    EXPECT_TRUE(board.WaitForLine("Verbindung von " + first.Name()));
    ASSERT_TRUE(first.Send({0xAA, 0x55, 0x05}));
    EXPECT_TRUE(board.WaitForLine("AA 55 05  Port 0 = 5"));
    ASSERT_TRUE(first.Send({0xAA, 0x58}));
    EXPECT_EQ(first.Receive(), 0x5A);
    EXPECT_TRUE(board.WaitForLine("AA 58 → 5A"));

    // While one is served the board does not listen: a second program is refused at once.
    Client second(port);
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(second.Error(), ECONNREFUSED);

    first.Close();
    EXPECT_TRUE(board.WaitForLine("Verbindung beendet"));
    std::unique_ptr<Client> next;
    const auto name = ConnectOnceListening(port, next);
    ASSERT_TRUE(name);
    EXPECT_TRUE(board.WaitForLine("Verbindung von " + *name));
    ASSERT_TRUE(next->Send({0xAA, 0x58}));
    EXPECT_EQ(next->Receive(), 0x5A);

    EXPECT_EQ(board.Interrupt(), 0) << board.Errors();
}

TEST_F(SimUnderWine, DropsTheRepliesOfAClientThatLeft)
{
    WineProgram board({Program(), "--headless", "--listen", "127.0.0.1:0", "--reply-delay", "300"});
    const std::uint16_t port = StartedOn(board);
    ASSERT_NE(port, 0) << board.Errors();
    {
        Client leaving(port);
        ASSERT_TRUE(leaving.Send({0xAA, 0x58}));
        ASSERT_TRUE(board.WaitForLine("AA 58 → 00, nach 300 ms"));
    }
    EXPECT_TRUE(board.WaitForLine("Verbindung beendet"));
    std::unique_ptr<Client> next;
    ASSERT_TRUE(ConnectOnceListening(port, next));
    EXPECT_EQ(next->Receive(Silence), -1);
}

TEST_F(SimUnderWine, AHangUpEndsTheClientsStreamAndTheListening)
{
    WineProgram board(
        {Program(), "--headless", "--listen", "127.0.0.1:0", "--hang-up-after", "3000"});
    const std::uint16_t port = StartedOn(board);
    ASSERT_NE(port, 0) << board.Errors();
    Client client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(board.WaitForLine("Leitung aufgelegt"));
    EXPECT_EQ(client.Receive(), -2);
    Client later(port);
    EXPECT_EQ(later.Error(), ECONNREFUSED);
}

// Without options the board shows its window; where no window can be made (these tests give
// Wine no display) it says why and ends as a failed start, before it serves anybody.
TEST_F(SimUnderWine, WithoutOptionsItOpensItsWindowOrSaysWhyNot)
{
    WineProgram board({Program()});
    EXPECT_EQ(board.WaitExited(StartBound), 1);
    EXPECT_NE(board.Errors().find("rs232board-sim: Fenster kann nicht erstellt werden"),
              std::string::npos)
        << board.Errors();
}

TEST_F(SimUnderWine, ThePortLibraryUnderWineReachesIt)
{
    WineProgram board({Program(), "--headless", "--listen", "127.0.0.1:0", "--inputs", "0xA5"});
    const std::uint16_t port = StartedOn(board);
    ASSERT_NE(port, 0) << board.Errors();

    // Wine's drive Z: is this machine's root.
    WineProgram tool({Environment("PORT_CLIENT"), "Z:" + Environment("PORT_MODULE"), "9"},
                     {"PORT_COM1=socket://127.0.0.1:" + std::to_string(port)});
    EXPECT_TRUE(tool.WaitForLine("A5", StartBound)) << tool.Errors();
    EXPECT_EQ(tool.WaitExited(Patience), 0) << tool.Errors();
    EXPECT_TRUE(board.WaitForLine("AA 55 09  Port 0 = 9"));
    EXPECT_TRUE(board.WaitForLine("AA 58 → A5"));
}

// The tool's end of a null-modem cable whose other end is COM1 in Wine: a pseudo-terminal, its
// device side where the prefix maps COM1, for as long as this lives.
class NullModem
{
public:
    NullModem()
    {
        int device = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&end_, &device, nullptr, &raw, nullptr) != 0)
            return;
        char name[128];
        if (::ttyname_r(device, name, sizeof name) == 0) {
            ::unlink(Environment("BOARD_LINK").c_str());
            linked_ = ::symlink(name, Environment("BOARD_LINK").c_str()) == 0;
        }
        ::close(device);
    }
    ~NullModem()
    {
        if (linked_)
            ::unlink(Environment("BOARD_LINK").c_str());
        if (end_ >= 0)
            ::close(end_);
    }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    bool Ready() const { return linked_; }
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        return ::write(end_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // One byte within the bound, or -1.
    int Receive(std::chrono::milliseconds bound = Patience)
    {
        pollfd input{end_, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&input, 1, int(bound.count())) != 1 || ::read(end_, &byte, 1) != 1)
            return -1;
        return byte;
    }

private:
    int end_ = -1;
    bool linked_ = false;
};

TEST_F(SimUnderWine, OnAComPortThroughThePortLibrary)
{
    NullModem cable;
    ASSERT_TRUE(cable.Ready());
    WineProgram board({Program(), "--headless", "--device", "COM1", "--inputs", "0x3C"});
    ASSERT_TRUE(board.WaitForLine("Virtuelle Platine an COM1", StartBound)) << board.Errors();
    ASSERT_TRUE(cable.Send({0xAA, 0x55, 0x07}));
    EXPECT_TRUE(board.WaitForLine("AA 55 07  Port 0 = 7"));
    ASSERT_TRUE(cable.Send({0xAA, 0x58}));
    EXPECT_EQ(cable.Receive(), 0x3C);
    EXPECT_TRUE(board.WaitForLine("AA 58 → 3C"));
    EXPECT_EQ(board.Interrupt(), 0) << board.Errors();
}

TEST_F(SimUnderWine, RefusesWhatIsNoPortItCanOpen)
{
    struct Case
    {
        const char* device;
        const char* says;
    };
    for (const Case& refused : {Case{"foo", "„foo“ ist keine serielle Schnittstelle wie COM3"},
                                Case{"COM300", "„COM300“ ist keine serielle Schnittstelle"},
                                Case{"COM7", "COM7 lässt sich nicht öffnen: "}}) {
        WineProgram board({Program(), "--headless", "--device", refused.device});
        EXPECT_EQ(board.WaitExited(StartBound), 1) << refused.device;
        EXPECT_NE(board.Errors().find(refused.says), std::string::npos) << refused.device;
    }
}

} // namespace
