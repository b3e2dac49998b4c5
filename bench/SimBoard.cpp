/*
 * Starts the simulator as a child process, learns from its first output line where to reach it,
 * and ends it again. The constructor builds the arguments, spawns the child with its standard
 * output on a pipe, waits for the start line and only then hands the pipe to the drain thread, so
 * the two never read it at once. Stop undoes whatever has been set up so far, which lets both the
 * destructor and the constructor's error paths use it.
 */
#include "SimBoard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

constexpr std::string_view StartPrefix = "Virtuelle Platine an ";
constexpr int StartBoundMs = 10000;

std::string Hex(std::uint8_t byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    // The high four bits come first: 0xA5 gives the digits A and 5.
    return {'0', 'x', Digits[byte >> 4], Digits[byte & 0xF]};
}

} // namespace

SimBoard::SimBoard(Line line, std::uint8_t inputs)
{
    std::vector<std::string> arguments = {RS232BOARD_SIM, "--headless", "--inputs", Hex(inputs)};
    if (line == Line::Socket) {
        // Port 0 lets the system pick a free port, so the real address is known only from the
        // start line.
        arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    } else {
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/rs232board-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            throw std::runtime_error("no folder for the board's link");
        folder_ = folder;
        arguments.insert(arguments.end(), {"--link", folder_ + "/COM1"});
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must not change until the spawn is
    // done.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipe[2];
    // Close-on-exec keeps the pipe's own two descriptors out of the child; the copy made by
    // adddup2 stays open as its standard output.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        Stop();
        throw std::runtime_error("no pipe for the board's output");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const int spawned =
        ::posix_spawn(&pid_, RS232BOARD_SIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (spawned != 0) {
        // After a failed spawn the pid has no defined value, and Stop must not signal it.
        pid_ = -1;
        Stop();
        throw std::runtime_error("rs232board-sim did not start");
    }

    try {
        ReadStartLine(line);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the child, pipe and folder are
        // released here.
        Stop();
        throw;
    }
    drain_ = std::thread([fd = output_] {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got == 0 || (got < 0 && errno != EINTR))
                return;
        }
    });
}

void SimBoard::ReadStartLine(Line line)
{
    // "Virtuelle Platine an DEVICE[, Verknüpfung LINK]"
    std::string said;
    // The line may arrive in pieces, and the time limit applies to each piece. Output after the
    // first newline is dropped.
    while (said.find('\n') == std::string::npos) {
        pollfd ready{output_, POLLIN, 0};
        char chunk[256];
        ssize_t got = 0;
        if (::poll(&ready, 1, StartBoundMs) != 1 ||
            (got = ::read(output_, chunk, sizeof chunk)) <= 0)
            throw std::runtime_error("rs232board-sim said nothing: " + said);
        said.append(chunk, std::size_t(got));
    }
    const std::string first = said.substr(0, said.find('\n'));
    if (first.rfind(StartPrefix, 0) != 0)
        throw std::runtime_error("rs232board-sim said: " + first);
    name_ = line == Line::Socket ? first.substr(StartPrefix.size()) : folder_ + "/COM1";
}

SimBoard::~SimBoard()
{
    Stop();
}

void SimBoard::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Waits for the child to end before going on: its exit closes the pipe, which ends the
        // drain thread, and the folder can be removed only once its link is gone.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (drain_.joinable())
        drain_.join(); // the board's end closed the pipe
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
    if (!folder_.empty())
        ::rmdir(folder_.c_str()); // the board takes its link away as it ends
    folder_.clear();
}

} // namespace bench
