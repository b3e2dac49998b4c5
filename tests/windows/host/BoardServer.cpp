// remote_board - the board server: the virtual board on a pseudo-terminal, on this machine's
// side of Wine, for the Windows tests, which steer it over a loopback TCP connection (their
// side is RemoteBoardClient).
//
// Usage: remote_board LINK
// Wine maps the tests' COM ports to the fixed path LINK (registry entries made with the Wine
// prefix); this program keeps LINK a symbolic link to its current board's pseudo-terminal. Its
// first line on stdout is "control-port N". It then serves one connection at a time, one
// command per line, each answered with one line, "ok[ ...]" or "error ...". Bytes are two hex
// digits. It ends on SIGTERM or SIGINT, or when the program that started it ends.
//
//   reset                  a new board (inputs 00, answering) on a new pseudo-terminal
//   inputs HH              sets the board's port-2 input lines
//   answer on|off          whether the board answers queries
//   send HH ...            the board puts these bytes on the line
//   received N MS          waits at most MS for N bytes to have come; answers with all so far
//   pending MS             whether bytes wait unread on the program's side within MS: 1 or 0
//   openers                how many descriptors other processes hold on the program's side
//   line                   the line's settings, as LineReport.h writes them
//   preset                 sets the line unlike the port library would (4800 baud, 2 stop
//                          bits, XON/XOFF both ways), so both its change and its undoing show
//   takes BAUD D P S       whether the pseudo-terminal keeps that speed and framing: 1 or 0
//   output off|on          the program's side stops or resumes sending, as after XOFF
//   hangup                 the board goes away, as an unplugged adapter would
//   serve                  the line on the network from now on (DeviceServer.h): answers with
//                          the port on 127.0.0.1; then pending means delivered to the program's
//                          end of the connection, openers counts its connections too, output
//                          off|on [N] stops or resumes taking its bytes (dropping N that filled
//                          it first), and hangup ends the connection
#include "BoardWire.h"
#include "DeviceServer.h"
#include "LineReport.h"
#include "LineTermios.h"
#include "VirtualBoard.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using boardsim::VirtualBoard;
using Bytes = std::vector<std::uint8_t>;

constexpr int kExitFailure = 1;

std::optional<int> number(std::string_view text, int base = 10)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what)
{
    throw Failure(what + ": " + std::strerror(errno));
}

// What a folder holds now; processes come and go while /proc is read, so nothing here throws.
std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    return found;
}

// The board, its pseudo-terminal, and our own descriptor on the program's side of it, to see
// what waits there and how the line is set.
class Line
{
public:
    explicit Line(std::string link) : link_(std::move(link)) { reset(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line()
    {
        if (board_ && linkTarget() == board_->DevicePath())
            ::unlink(link_.c_str());
        retire();
    }

    void reset()
    {
        retire();
        board_ = std::make_unique<VirtualBoard>();
        observer_ = ::open(board_->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (observer_ < 0)
            fail("open " + board_->DevicePath());
        publish();
    }

    VirtualBoard& board() { return *board_; }
    int observer() const { return observer_; }
    boardsim::Faults& faults() { return faults_; }

    bool pending(int ms) const
    {
        pollfd watch{observer_, POLLIN, 0};
        return ::poll(&watch, 1, ms) == 1 && (watch.revents & POLLIN) != 0;
    }

    termios settings() const
    {
        termios now{};
        if (::tcgetattr(observer_, &now) != 0)
            fail("tcgetattr");
        return now;
    }

    // Wine keeps a descriptor on the device for each handle open on it, so this counts the
    // handles the program holds on the line, wherever Wine keeps them.
    int openers() const
    {
        const fs::path device = board_->DevicePath();
        const std::string self = std::to_string(::getpid());
        int count = 0;
        for (const fs::path& process : entries("/proc")) {
            const std::string pid = process.filename().string();
            if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            for (const fs::path& fd : entries(process / "fd")) {
                std::error_code unreadable;
                if (fs::read_symlink(fd, unreadable) == device)
                    ++count;
            }
        }
        return count;
    }

    void set(const termios& wanted)
    {
        if (::tcsetattr(observer_, TCSANOW, &wanted) != 0)
            fail("tcsetattr");
    }

    void flow(int action)
    {
        if (::tcflow(observer_, action) != 0)
            fail("tcflow");
    }

private:
    // Made beside the link and renamed over it, so the link never points nowhere.
    void publish()
    {
        const std::string fresh = link_ + ".new";
        ::unlink(fresh.c_str());
        if (::symlink(board_->DevicePath().c_str(), fresh.c_str()) != 0)
            fail("symlink " + fresh);
        if (::rename(fresh.c_str(), link_.c_str()) != 0)
            fail("rename " + fresh);
    }

    std::string linkTarget() const
    {
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(link_.c_str(), target.data(), target.size());
        return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
    }

    void retire()
    {
        if (observer_ >= 0)
            ::close(observer_);
        observer_ = -1;
        board_.reset();
        faults_ = {};
    }

    std::string link_;
    std::unique_ptr<VirtualBoard> board_;
    boardsim::Faults faults_;
    int observer_ = -1;
};

Bytes bytesOf(const std::vector<std::string>& words, std::size_t from)
{
    Bytes bytes;
    for (std::size_t i = from; i < words.size(); ++i) {
        const auto value = number(words[i], 16);
        if (!value || *value < 0 || *value > 0xFF || words[i].size() != 2)
            throw Failure("not a byte: " + words[i]);
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

int milliseconds(const std::string& word)
{
    const auto value = number(word);
    if (!value || *value < 0)
        throw Failure("not milliseconds: " + word);
    return *value;
}

// The board's line, and the same line on the network once a test asks for it.
struct Lines
{
    Line& line;
    std::unique_ptr<DeviceServer> network;
};

// One command, one answer line (without its newline).
std::string answer(Lines& lines, const std::string& command)
{
    Line& line = lines.line;
    DeviceServer* const network = lines.network.get();
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];
    const auto arguments = [&](std::size_t count) {
        if (words.size() != count + 1)
            throw Failure(verb + " takes " + std::to_string(count) + " arguments");
    };

    if (verb == "reset") {
        arguments(0);
        if (network != nullptr)
            network->stop();
        line.reset();
        if (network != nullptr)
            network->start(line.observer());
        return "ok";
    }
    if (verb == "serve") {
        arguments(0);
        if (network == nullptr) {
            lines.network = std::make_unique<DeviceServer>();
            lines.network->start(line.observer());
        }
        return "ok " + std::to_string(lines.network->port());
    }
    if (verb == "inputs") {
        arguments(1);
        line.board().SetInputs(bytesOf(words, 1).at(0));
        return "ok";
    }
    if (verb == "answer") {
        arguments(1);
        line.faults().noReply = words[1] == "off";
        line.board().SetFaults(line.faults());
        return "ok";
    }
    if (verb == "send") {
        line.board().Send(bytesOf(words, 1));
        return "ok";
    }
    if (verb == "received") {
        arguments(2);
        const auto count = number(words[1]);
        if (!count || *count < 0)
            throw Failure("not a count: " + words[1]);
        line.board().WaitForReceived(static_cast<std::size_t>(*count),
                                     std::chrono::milliseconds(milliseconds(words[2])));
        return "ok" + wireBytes(line.board().Received());
    }
    if (verb == "pending") {
        arguments(1);
        const int ms = milliseconds(words[1]);
        const bool pending =
            network != nullptr ? network->delivered(line.board().Sent(), ms) : line.pending(ms);
        return pending ? "ok 1" : "ok 0";
    }
    if (verb == "openers") {
        arguments(0);
        return "ok " +
               std::to_string(line.openers() + (network != nullptr ? network->openers() : 0));
    }
    if (verb == "line") {
        arguments(0);
        return "ok " + lineReport(line.settings());
    }
    if (verb == "preset") {
        arguments(0);
        termios t = line.settings();
        t.c_cflag |= CSTOPB;
        t.c_iflag |= IXON | IXOFF;
        cfsetispeed(&t, B4800);
        cfsetospeed(&t, B4800);
        line.set(t);
        return "ok";
    }
    if (verb == "takes") {
        arguments(4);
        const auto baud = number(words[1]);
        const auto data = number(words[2]);
        const auto stop = number(words[4]);
        const auto speed = baud ? speedCode(*baud) : std::nullopt;
        const auto bits = data && stop && words[3].size() == 1
                              ? framingBits(*data, words[3][0], *stop)
                              : std::nullopt;
        if (!speed || !bits)
            throw Failure("not a speed and framing: " + command);
        const auto kept = lineTakes(line.observer(), *speed, *bits);
        if (!kept)
            fail("tcgetattr");
        return *kept ? "ok 1" : "ok 0";
    }
    if (verb == "output") {
        if (words.size() < 2 || words.size() > 3)
            throw Failure("output takes off or on [N]");
        const bool off = words[1] == "off";
        if (network == nullptr) {
            line.flow(off ? TCOOFF : TCOON);
            return "ok";
        }
        const std::optional<int> skipped = words.size() == 3 ? number(words[2]) : 0;
        if (!skipped || *skipped < 0)
            throw Failure("not a count: " + words.back());
        network->holdInput(off, static_cast<std::size_t>(*skipped));
        return "ok";
    }
    if (verb == "hangup") {
        arguments(0);
        if (network != nullptr)
            network->stop();
        else
            line.board().HangUp();
        return "ok";
    }
    return "error unknown command " + verb;
}

bool sendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Loopback only: nothing but this machine's own tests may steer the board.
int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

// Serves one connection until it closes; false when a quit signal came meanwhile.
bool serve(Lines& line, int client, int quit)
{
    std::string buffer;
    for (;;) {
        pollfd watch[2] = {{client, POLLIN, 0}, {quit, POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (watch[1].revents != 0)
            return false;
        char chunk[512];
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            std::string command = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!command.empty() && command.back() == '\r')
                command.pop_back();
            std::string reply;
            try {
                reply = answer(line, command);
            } catch (const std::exception& error) {
                reply = std::string("error ") + error.what();
            }
            if (!sendAll(client, reply + "\n"))
                return true;
        }
    }
}

// The quit signals, as a descriptor to wait on. Blocked before any thread starts, so none of
// the board's threads takes them.
int quitSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        fail("sigprocmask");
    const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0)
        fail("signalfd");
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LINK\n", argv[0]);
        return kExitFailure;
    }
    const std::string link = argv[1];
    try {
        // Never outlive the test run that started us.
        const pid_t parent = ::getppid();
        const int quit = quitSignals();
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            fail("prctl");
        if (::getppid() != parent)
            return 0;

        Line board(link);
        Lines line{board, nullptr};
        int port = 0;
        const int listener = listenOnLoopback(port);
        std::printf("control-port %d\n", port);
        std::fflush(stdout);

        for (bool running = true; running;) {
            pollfd watch[2] = {{listener, POLLIN, 0}, {quit, POLLIN, 0}};
            if (::poll(watch, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                fail("poll");
            }
            if (watch[1].revents != 0)
                break;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            running = serve(line, client, quit);
            ::close(client);
        }
        ::close(listener);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "remote_board: %s\n", error.what());
        return kExitFailure;
    }
}
