// rs232board started beside the board (--start-tool), its PORT_COM1 naming the board's line, so
// that one command brings up both ends.
//
// The tool gets this process's environment with PORT_COM1 added or replaced, and nothing else
// changed: no arguments, the same working directory, no handles or descriptors of the board's
// (it must not hold the board's line open), and on Linux the default signal mask and actions,
// whatever the board has blocked for itself. Our own environment stays as it is: on Windows
// the port library inside this very process reads PORT_COMn too.
//
// One file per system: linux/Tool_linux.cpp (posix_spawn), win32/Tool_win.cpp (CreateProcessW).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace boardsim {

class StartedTool
{
public:
    // Starts `program` (UTF-8) with PORT_COM1=line. Throws std::runtime_error, German, naming
    // the program and the system's reason, when it cannot be started (no such file, not a
    // program, not executable).
    StartedTool(const std::string& program, const std::string& line);
    // Never blocks and never ends the tool: a tool still running keeps running. One that has
    // ended is reaped here (on Linux a child that ends later is reaped by init once the board
    // has ended, which with --start-tool follows right after).
    ~StartedTool();
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;

    // True once the tool has ended; waits for that at most `bound`.
    bool WaitEnded(std::chrono::milliseconds bound);
    // The tool's exit code, once WaitEnded returned true (-1 before). On Linux a tool ended by
    // a signal gives 128 + the signal's number, as a shell reports it.
    int ExitCode() const;
    // Asks the tool to close as a user closing its window would: on Windows WM_CLOSE posted to
    // each of its top-level windows that has no owner (a dialog closes with its owner), on
    // Linux SIGTERM. Returns whether anyone was asked: false once the tool has ended, and on
    // Windows while it has no window yet.
    bool AskToClose();

private:
    struct Process; // the system's own
    std::unique_ptr<Process> process_;
};

// The board's exit status once it ends beside the tool it started: the tool's where it has
// ended (so a tool that could not start fails the pair); where the board ends first, the tool
// is asked to close, as the two were started as one, and the board's is 0. No tool: 0.
int EndWithTool(std::optional<StartedTool>& tool);

// The tool's path (UTF-8): rs232board, on Windows rs232board.exe, in the folder of the running
// program (Linux: /proc/self/exe, so neither the working directory nor argv[0] matters).
std::string ToolBesideThisProgram();

} // namespace boardsim
