// Backend.h - what each operating system provides under the port library's entry points.
//
// The core (Port.cpp) is the same everywhere: the entry points, "already open" and "not open",
// the descriptor, the name of the line (LineName.h), the read time-out, argument checks, and the
// PORT_DEBUG line. Under it are kinds of lines, each a Line of its own with whole files per
// system, picked by the build: a serial port (linux/Port_linux.cpp, win32/Port_win.cpp) and a
// raw TCP connection (linux/Socket_linux.cpp, win32/Socket_win.cpp).
//
//   defaultDevice   the device COMn is when PORT_COMn does not name one
//   serialDevice    the device a name in PORT_COMn stands for, as the debug line shows it
//   openSerial      open the device, hold it exclusively, set it as the descriptor asks and read
//                   the settings back, discard earlier input
//   openSocket      connect to the address within PORT_CONNECT_LIMIT_MS, bytes sent at once,
//                   discard earlier input
//   Line            one open line: readByte waits at most the time given for one received byte,
//                   discardInput drops what was received and not yet read, writeByte hands one
//                   byte over waiting at most PORT_SEND_LIMIT_MS; the destructor closes the line
//                   and puts back what opening changed
//   kCoreErrorCodes the system's codes for the failures the core finds itself
//   setSystemError  leave a code where Port.h tells the caller to look (errno, GetLastError())
//
// After a failed open nothing is left open, held or changed. The core opens a line only while
// none is open. Every wait is bounded, and a signal does not shorten or lengthen it. A failing
// call returns the Failure that stopped it: the system's code, which the caller gets back, and
// its meaning, from the backend's one table of them (kMeanings), which the core puts into words.
#pragma once

#include "LineDescriptor.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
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
    BadAddress,    // socket:// with no usable HOST:PORT
    UnknownScheme, // a name with a scheme other than socket://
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
    // Reported by the system, for a line on the network.
    HostNotFound,
    ConnectionRefused,
    Unreachable,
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

// One open line, of whichever kind.
class Line
{
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // Closes the line, without waiting for output still on its way, and puts back what
    // opening changed.
    virtual ~Line() = default;

    virtual Status readByte(int timeoutMs, unsigned char& byte) = 0;
    virtual Status discardInput() = 0;
    virtual Status writeByte(unsigned char byte) = 0;
};

// Where a line on the network is: a host name or address, and a port, both as the user wrote
// them (an IPv6 address without its brackets).
struct SocketAddress
{
    std::string host;
    std::string port;
    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

namespace backend {

std::string defaultDevice(int port);
std::string serialDevice(const std::string& named);
// On success `opened` holds the line.
Status openSerial(const std::string& device, const LineDescriptor& wanted,
                  std::unique_ptr<Line>& opened);
Status openSocket(const SocketAddress& address, std::unique_ptr<Line>& opened);

// The system's codes for the failures the core finds itself.
struct CoreErrorCodes
{
    SystemError alreadyOpen;
    SystemError notOpen;
    SystemError invalidArgument; // a malformed descriptor or address, a negative time-out
};
extern const CoreErrorCodes kCoreErrorCodes;

void setSystemError(SystemError code);

} // namespace backend
} // namespace portlib
