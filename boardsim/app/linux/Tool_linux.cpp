// The tool as a child process: posix_spawn with an environment of its own, waited for through a
// pidfd so that a wait has a bound without polling.
#include "Tool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace boardsim {

namespace {

constexpr const char* ToolName = "rs232board";
constexpr std::string_view LineVariable = "PORT_COM1=";
constexpr int FirstOwnDescriptor = 3; // after stdin, stdout and stderr
// The signals the board may block or ignore for itself: the tool gets their default actions.
constexpr int BoardsSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD};

std::runtime_error NotStarted(const std::string& program, int error)
{
    return std::runtime_error("Das Programm " + program +
                              " lässt sich nicht starten: " + std::strerror(error));
}

// Each failure's cause kept: the setup calls of posix_spawn return an error number as well.
void Check(int error, const std::string& program)
{
    if (error != 0)
        throw NotStarted(program, error);
}

} // namespace

struct StartedTool::Process
{
    pid_t pid = -1;
    int pidfd = -1;
    std::optional<int> status; // once reaped
    bool Reap(int options)
    {
        if (status)
            return true;
        int raw = 0;
        pid_t reaped;
        do
            reaped = ::waitpid(pid, &raw, options);
        while (reaped < 0 && errno == EINTR);
        if (reaped != pid)
            return false;
        status = raw;
        return true;
    }
};

StartedTool::StartedTool(const std::string& program, const std::string& line)
    : process_(std::make_unique<Process>())
{
    const std::string lineEntry = std::string(LineVariable) + line;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with(LineVariable))
            environment.push_back(*entry);
    environment.push_back(const_cast<char*>(lineEntry.c_str()));
    environment.push_back(nullptr);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};

    posix_spawnattr_t attributes;
    Check(::posix_spawnattr_init(&attributes), program);
    posix_spawn_file_actions_t actions;
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
        ::posix_spawnattr_destroy(&attributes);
        throw NotStarted(program, error);
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : BoardsSignals)
        sigaddset(&defaults, signal);
    int error =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0)
        error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The board's line and sockets stay the board's, however they were opened.
    if (error == 0)
        error = ::posix_spawn_file_actions_addclosefrom_np(&actions, FirstOwnDescriptor);
    if (error == 0)
        error = ::posix_spawn(&process_->pid, program.c_str(), &actions, &attributes, arguments,
                              environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    Check(error, program);
    process_->pidfd = int(::syscall(SYS_pidfd_open, process_->pid, 0));
    if (process_->pidfd < 0)
        throw NotStarted(program, errno); // the child runs on; init reaps it after us
}

StartedTool::~StartedTool()
{
    process_->Reap(WNOHANG);
    if (process_->pidfd >= 0)
        ::close(process_->pidfd);
}

bool StartedTool::WaitEnded(std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    while (!process_->Reap(WNOHANG)) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ended{process_->pidfd, POLLIN, 0};
        if (::poll(&ended, 1, int(left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

int StartedTool::ExitCode() const
{
    if (!process_->status)
        return -1;
    const int status = *process_->status;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool StartedTool::AskToClose()
{
    // Unreaped, the child's PID cannot have passed to another process.
    return !process_->Reap(WNOHANG) && ::kill(process_->pid, SIGTERM) == 0;
}

std::string ToolBesideThisProgram()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ToolName).string();
}

} // namespace boardsim
