#include "Simulated8051.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds StartBound{10000};
constexpr milliseconds StopBound{3000};
constexpr milliseconds PollStep{5};

// Starts `argv` with its output to `log`; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM, then SIGKILL if it outlives the bound; always reaped.
void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + StopBound;
    bool gone = false;
    while (!(gone = exited(pid)) && Clock::now() < deadline)
        std::this_thread::sleep_for(PollStep);
    if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

template <class Condition> bool waitFor(Condition condition, milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollStep);
    }
}

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLocalPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

Simulated8051::Simulated8051(const std::filesystem::path& firmware, std::uint8_t port2)
{
    if (!start(firmware, port2))
        stop();
}

Simulated8051::~Simulated8051()
{
    stop();
}

bool Simulated8051::start(const std::filesystem::path& firmware, std::uint8_t port2)
{
    const auto& folder = folder_.path();
    if (folder.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    const auto simEnd = folder / "uart0";
    com1_ = (folder / "com1").string();

    line_ = spawn({SOCAT_PATH, "-d", "-d", "pty,raw,echo=0,link=" + simEnd.string(),
                   "pty,raw,echo=0,link=" + com1_},
                  folder / "socat.log");
    if (line_ < 0 ||
        !waitFor([&] { return std::filesystem::exists(simEnd) && std::filesystem::exists(com1_); },
                 StartBound)) {
        error_ = "socat made no pseudo-terminal pair: " + readAll(folder / "socat.log");
        return false;
    }

    // uart0_check_often: the line is read at every instruction, not once per million (a reply
    // would take a second). uart0_flowctrl: byte 18 on the line stays data instead of opening
    // the simulator's own menu. The VCD file is flushed on every change, so it shows port 0
    // as it goes.
    const auto vcd = folder / "port0.vcd";
    {
        std::ofstream commands(folder / "start.cmd");
        commands << "expression uart0_check_often=1\n"
                 << "expression uart0_flowctrl=1\n"
                 << "set hw port[2] " << int(port2) << "\n"
                 << "set hw vcd[0] output \"" << vcd.string() << "\"\n"
                 << "set hw vcd[0] add sfr 0x80\n"
                 << "set hw vcd[0] start\n";
        if (!commands) {
            error_ = "cannot write the start-up commands";
            return false;
        }
    }
    consolePort_ = freeLocalPort();
    if (consolePort_ == 0) {
        error_ = "no free TCP port for the console";
        return false;
    }
    // -t 51: the plain 8051, whose UART takes its clock from timer 1 (the default type runs it
    // from timer 2). -g runs at once; "run" in the start-up file would not.
    simulator_ =
        spawn({S51_PATH, "-t", "51", "-b", "-g", "-P", "-Z", std::to_string(consolePort_), "-C",
               (folder / "start.cmd").string(), "-s", simEnd.string(), firmware.string()},
              folder / "s51.log");
    if (simulator_ < 0 ||
        !waitFor([&] { return port0().has_value() || exited(simulator_); }, StartBound) ||
        !port0()) {
        if (simulator_ > 0 && !port0() && kill(simulator_, 0) != 0)
            simulator_ = -1; // reaped by exited()
        error_ = "s51 did not start: " + readAll(folder / "s51.log");
        return false;
    }
    // Connected now, so the greeting, which takes the simulator a few seconds, is under way
    // before the first command.
    connectConsole();
    return true;
}

void Simulated8051::connectConsole()
{
    console_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (console_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(consolePort_));
    if (connect(console_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(console_);
        console_ = -1;
    }
    greeted_ = false;
}

bool Simulated8051::running() const
{
    return simulator_ > 0 && line_ > 0 && kill(simulator_, 0) == 0 && kill(line_, 0) == 0;
}

void Simulated8051::stop()
{
    if (console_ >= 0) {
        close(console_);
        console_ = -1;
    }
    end(simulator_);
    end(line_);
}

std::vector<std::uint8_t> Simulated8051::port0Values() const
{
    // Only value lines matter: "b<eight bits> !" (the one variable's id is "!").
    std::vector<std::uint8_t> values;
    std::istringstream vcd(readAll(folder_.path() / "port0.vcd"));
    std::string line;
    while (std::getline(vcd, line)) {
        if (line.size() != 11 || line[0] != 'b' || line.substr(9) != " !")
            continue;
        const auto value = std::uint8_t(std::stoul(line.substr(1, 8), nullptr, 2));
        if (values.empty() || values.back() != value)
            values.push_back(value);
    }
    return values;
}

std::optional<std::uint8_t> Simulated8051::port0() const
{
    const auto values = port0Values();
    if (values.empty())
        return std::nullopt;
    return values.back();
}

bool Simulated8051::waitForPort0(std::uint8_t value, milliseconds bound) const
{
    return waitFor([&] { return port0() == value; }, bound);
}

bool Simulated8051::setPort2(std::uint8_t value, milliseconds bound)
{
    return consoleCommand("set hw port[2] " + std::to_string(value), bound);
}

// Sends one command and waits for the prompt after it (a NUL, with -P), first taking the
// greeting if it is still due.
bool Simulated8051::consoleCommand(const std::string& command, milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    const auto awaitPrompt = [&](int prompts) {
        char buffer[512];
        while (prompts > 0) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd ready{console_, POLLIN, 0};
            const int polled = poll(&ready, 1, int(left));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            const ssize_t got = read(console_, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            for (ssize_t i = 0; i < got; ++i)
                prompts -= buffer[i] == '\0';
        }
        return true;
    };

    if (!running())
        return false;
    if (console_ < 0)
        connectConsole();
    if (console_ < 0)
        return false;
    // The console opens with its terminal options, ended by a NUL, then the greeting and its
    // prompt.
    if (!greeted_) {
        if (!awaitPrompt(2))
            return false;
        greeted_ = true;
    }
    const std::string line = command + "\n";
    if (write(console_, line.data(), line.size()) != ssize_t(line.size()))
        return false;
    return awaitPrompt(1);
}
