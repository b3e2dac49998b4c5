// Io_win.h - what every kind of line on Windows shares: the one table that gives a system code
// its meaning (GetLastError() and Winsock's codes are one numbering), and a deadline on a
// steady clock, which alone decides when a wait is over.
#pragma once

#include "Backend.h"

#include <chrono>

namespace portlib::backend {

ErrorKind errorKind(SystemError code);
Failure fail(const char* call, SystemError code);
// With the calling thread's last error, where Winsock leaves its codes too.
Failure fail(const char* call);

class Deadline
{
public:
    explicit Deadline(int milliseconds);
    // Rounded up, so a wait for this long never ends before the deadline.
    int remainingMs() const;

private:
    std::chrono::steady_clock::time_point end_;
};

} // namespace portlib::backend
