#include "Simulated8051.h"

#include "PseudoTerminal.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds StartBound{10000};
constexpr milliseconds StopBound{3000};
constexpr milliseconds PollStep{5};

// The dump's ids of the watched variables, given in the order they are added at start.
constexpr char Port0PinsId = '!';
constexpr char Port2LatchId = '"';
constexpr char ReceiverOnId = '#';

// Starts `argv` with its output to `log`; -1 when it cannot be started. The child is killed
// when the test process ends, however it ends, so a crashed or timed-out test leaves no
// simulator spinning.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here to exec.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(out, STDERR_FILENO) < 0)
        _exit(127);
    execv(args[0], args.data());
    _exit(127);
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

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

Simulated8051::Simulated8051(const std::filesystem::path& firmware, std::uint8_t port2Pins,
                             Latches atStart)
{
    if (!start(firmware, port2Pins, atStart))
        stop();
}

Simulated8051::~Simulated8051()
{
    stop();
}

bool Simulated8051::start(const std::filesystem::path& firmware, std::uint8_t port2Pins,
                          Latches atStart)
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

    // The console on a pseudo-terminal of our own: the TCP console (-Z) listens on every
    // interface, not only 127.0.0.1.
    const auto console = openPseudoTerminal();
    if (!console) {
        error_ = "no pseudo-terminal for the console";
        return false;
    }
    console_ = console->master;
    // Held open, so the console's master never sees a hang-up before the simulator opens it;
    // raw, so the NUL prompts and the commands pass unchanged.
    consoleDevice_ = open(console->device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (consoleDevice_ < 0 || tcgetattr(consoleDevice_, &raw) != 0) {
        error_ = "cannot open the console's pseudo-terminal";
        return false;
    }
    cfmakeraw(&raw);
    tcsetattr(consoleDevice_, TCSANOW, &raw);
    // -t 51: the plain 8051, whose UART takes its clock from timer 1 (the default type runs it
    // from timer 2).
    simulator_ = spawn({S51_PATH, "-t", "51", "-b", "-P", "-c", console->device, "-s",
                        simEnd.string(), firmware.string()},
                       folder / "s51.log");
    if (simulator_ < 0) {
        error_ = "cannot start s51";
        return false;
    }

    // Through the console, which the simulator reads once it has loaded the firmware and reset
    // the chip: a start-up file (-C) runs before that reset, which would undo the latches, and
    // "run" in it does not run. uart0_check_often: the line is read at every instruction, not
    // once per million (a reply would take a second). uart0_flowctrl: byte 18 on the line stays
    // data instead of opening the simulator's own menu. The VCD file is flushed on every change,
    // so it shows the ports as they go: port 0's pin levels (the port's value, latch and outside
    // pins together), port 2's latch, and SCON's REN, which the firmware sets once its ports
    // are set.
    const auto vcd = folder / "ports.vcd";
    std::ostringstream commands;
    commands << "expression uart0_check_often=1\n"
             << "expression uart0_flowctrl=1\n"
             << "set memory sfr 0x80 " << int(atStart.port0) << "\n"
             << "set memory sfr 0xa0 " << int(atStart.port2) << "\n"
             << "set hw port[2] " << int(port2Pins) << "\n"
             << "set hw vcd[0] output \"" << vcd.string() << "\"\n"
             << "set hw vcd[0] add port_0_cfg 2\n"
             << "set hw vcd[0] add sfr 0xa0\n"
             << "set hw vcd[0] add sfr 0x98 4\n"
             << "set hw vcd[0] start\n"
             << "run\n";
    const std::string start = commands.str();
    if (write(console_, start.data(), start.size()) != ssize_t(start.size())) {
        error_ = "cannot write to the simulator's console";
        return false;
    }
    // Up once the firmware has turned its receiver on: REN is 0 from the reset until then.
    if (!waitFor([&] { return dumped(ReceiverOnId).size() >= 2 || !running(); }, StartBound) ||
        !running()) {
        error_ = "s51 did not start the firmware: " + readAll(folder / "s51.log");
        return false;
    }
    return true;
}

bool Simulated8051::running() const
{
    // Reaped here when gone, so a zombie does not count and its id is never signalled later.
    for (pid_t* pid : {&simulator_, &line_})
        if (*pid > 0 && exited(*pid))
            *pid = -1;
    return simulator_ > 0 && line_ > 0;
}

void Simulated8051::stop()
{
    end(simulator_);
    end(line_);
    for (int* fd : {&console_, &consoleDevice_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

std::vector<std::uint32_t> Simulated8051::dumped(char id) const
{
    // Only value lines matter: "b<bits> <id>" for a byte or wider, "<bit><id>" for one bit.
    std::vector<std::uint32_t> values;
    std::istringstream vcd(readAll(folder_.path() / "ports.vcd"));
    std::string line;
    while (std::getline(vcd, line)) {
        std::string bits;
        if (line.size() > 3 && line[0] == 'b' &&
            line.substr(line.size() - 2) == std::string{' ', id})
            bits = line.substr(1, line.size() - 3);
        else if (line.size() == 2 && (line[0] == '0' || line[0] == '1') && line[1] == id)
            bits = line.substr(0, 1);
        else
            continue;
        if (bits.find_first_not_of("01") != std::string::npos)
            continue; // x or z: no level
        const auto value = std::uint32_t(std::stoul(bits, nullptr, 2));
        if (values.empty() || values.back() != value)
            values.push_back(value);
    }
    return values;
}

std::vector<std::uint8_t> Simulated8051::port0Values() const
{
    std::vector<std::uint8_t> values;
    for (const auto value : dumped(Port0PinsId))
        if (values.empty() || values.back() != std::uint8_t(value))
            values.push_back(std::uint8_t(value));
    return values;
}

std::optional<std::uint8_t> Simulated8051::port0() const
{
    const auto values = port0Values();
    if (values.empty())
        return std::nullopt;
    return values.back();
}

std::optional<std::uint8_t> Simulated8051::port2Latch() const
{
    const auto values = dumped(Port2LatchId);
    if (values.empty())
        return std::nullopt;
    return std::uint8_t(values.back());
}

bool Simulated8051::waitForPort0(std::uint8_t value, milliseconds bound) const
{
    return waitFor([&] { return port0() == value; }, bound);
}

bool Simulated8051::setPort2(std::uint8_t pins, milliseconds bound)
{
    // Started from the console, the simulator stops at the console's next input and drops it;
    // so: stop it with an empty line, give the command, and run it again.
    const auto deadline = Clock::now() + bound;
    const auto left = [&] {
        return std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    };
    const std::string command = "set hw port[2] " + std::to_string(pins) + "\n";
    return consoleCommand("\n", "Stop at", left()) && consoleCommand(command, command, left()) &&
           consoleCommand("run\n", "Simulation started", left());
}

// Sends `text` and waits until the console's answer holds `answer` and, after it, the NUL of
// the next prompt (-P), or, while the simulator runs, a line's end. Output from before is read
// and dropped first, so that an old answer is not taken for this one.
bool Simulated8051::consoleCommand(const std::string& text, const std::string& answer,
                                   milliseconds bound)
{
    if (!running() || console_ < 0)
        return false;
    char buffer[512];
    for (pollfd ready{console_, POLLIN, 0}; poll(&ready, 1, 0) > 0;)
        if (read(console_, buffer, sizeof buffer) <= 0)
            return false;
    if (write(console_, text.data(), text.size()) != ssize_t(text.size()))
        return false;
    const auto deadline = Clock::now() + bound;
    std::string output;
    for (;;) {
        const auto found = output.find(answer);
        if (found != std::string::npos &&
            output.find_first_of(std::string("\0\n", 2), found + answer.size()) !=
                std::string::npos)
            return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{console_, POLLIN, 0};
        const int polled = poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t got = read(console_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        output.append(buffer, std::size_t(got));
    }
}
