// Where the board's thread waits: for a command from another thread (Wake), for its line, or
// for a time to pass, whichever comes first. Each system has a file of its own behind this
// (linux/Waiter_linux.cpp: poll(2) and a pipe; win32/Waiter_win.cpp: select() and a pair of
// datagram sockets on loopback, as Winsock waits on sockets only).
#pragma once

#include "LineHandle.h"

#include <string>

namespace boardsim {

class Waiter
{
public:
    // Throws std::system_error.
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // From any thread: the board's thread wakes and finds the command in TakeCommands().
    void Wake(char command);

    struct Ready
    {
        bool failed = false; // the system cannot wait any more: the line is beyond reach
        bool line = false;   // the line has input, a client, or an end for Read() to find
    };
    // Waits for a command, for input on the line (NoLineHandle: none to wait for) or at most
    // timeoutMs (negative: no bound). A signal ends the wait early with nothing ready.
    Ready Wait(LineHandle line, int timeoutMs);
    // The commands that came since the last call, in order.
    std::string TakeCommands();
    // Waits at most timeoutMs for the line to take output; commands do not end this wait.
    void WaitWritable(LineHandle line, int timeoutMs);

private:
    LineHandle receiving_ = NoLineHandle;
    LineHandle sending_ = NoLineHandle;
};

} // namespace boardsim
