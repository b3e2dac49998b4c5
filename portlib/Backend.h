// Backend.h - what each operating system provides under the port library's entry points.
//
// The core (Port.cpp) is the same everywhere: the entry points, "already open" and "not open",
// the descriptor, the read time-out, argument checks, and the PORT_DEBUG line. A backend
// (linux/Port_linux.cpp or win32/Port_win.cpp, one picked by the build) holds the one open line
// and makes the system calls on it:
//
//   deviceFor       the device that a descriptor's COMn names, as the debug line shows it
//   openLine        open the device, hold it exclusively, set it as the descriptor asks and read
//                   the settings back, discard earlier input; after a failure nothing is left
//                   open, held or changed
//   readByte        one received byte, waiting at most the time given
//   discardInput    drop what was received and not yet read
//   writeByte       hand one byte to the device, waiting at most PORT_SEND_LIMIT_MS
//   closeLine       put back the settings from before openLine, give up the hold, close
//   kCoreErrorCodes the system's codes for the failures the core finds itself
//   setSystemError  leave a code where Port.h tells the caller to look (errno, GetLastError())
//
// The core calls openLine only while no line is open, and readByte, discardInput, writeByte and
// closeLine only while one is. Every wait is bounded, and a signal does not shorten or lengthen
// it. A failing call returns the Failure that stopped it: the system's code, which the caller
// gets back, and its meaning, from the backend's one table of them (kMeanings), which the core
// puts into words.
#pragma once

#include "LineDescriptor.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace portlib {

// A system's own error code: an errno value on POSIX, a GetLastError() code on Windows.
using SystemError = unsigned long;

// What a failure means, whichever system reported it.
enum class ErrorKind
{
    // Found by the core.
    AlreadyOpen,
    NotOpen,
    BadDescriptor,
    BadTimeout,
    // Reported by the system.
    Interrupted, // by a signal: the backend tries again, so the core never sees it
    WouldBlock,  // not now: the backend waits; from the exclusive lock, another opener holds it
    NotFound,
    Denied,
    Busy, // held by another opener
    NotAPort,
    Gone, // unplugged, hung up
    Refused,
    TimedOut,
    Other
};

// A meaning and the system codes that have it. Each backend gives its system's codes their
// meanings in one table of these.
struct Meaning
{
    ErrorKind kind;
    std::initializer_list<SystemError> codes;
};

// What `code` means by `table`: Other when the table does not have it.
inline ErrorKind meaningOf(SystemError code, std::span<const Meaning> table)
{
    for (const Meaning& meaning : table) {
        if (std::ranges::find(meaning.codes, code) != meaning.codes.end())
            return meaning.kind;
    }
    return ErrorKind::Other;
}

struct Failure
{
    ErrorKind kind;
    SystemError code;          // what the caller finds in errno or GetLastError()
    const char* call{nullptr}; // the system call that failed; none for the core's own checks
};

// A backend call's outcome: done, or the failure that stopped it.
class [[nodiscard]] Status
{
public:
    Status() = default;
    Status(const Failure& failure) : failure_(failure) {}

    bool ok() const { return !failure_; }
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

namespace backend {

std::string deviceFor(const LineDescriptor& line);
Status openLine(const std::string& device, const LineDescriptor& wanted);
Status readByte(int timeoutMs, unsigned char& byte);
Status discardInput();
Status writeByte(unsigned char byte);
void closeLine();

// The system's codes for the failures the core finds itself.
struct CoreErrorCodes
{
    SystemError alreadyOpen;
    SystemError notOpen;
    SystemError invalidArgument; // a malformed descriptor, a negative time-out
};
extern const CoreErrorCodes kCoreErrorCodes;

void setSystemError(SystemError code);

} // namespace backend
} // namespace portlib
