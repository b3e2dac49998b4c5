// The board's end of a line, served by the board's thread: a pseudo-terminal, a serial
// device, or a TCP socket a program connects to. The board's thread waits on Handle() (see
// Waiter.h), calls Read() when it is ready and Write() for replies; nothing else touches a line
// but Settings(), Close() and Address(), which the board calls under its lock.
//
// The interface is the same on every system; the handle's type and the kinds of lines are each
// system's own (linux/, win32/), and OpenLine() opens the one a board is set up with.
#pragma once

#include "LineHandle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boardsim {

// What a ready line brought.
struct LineInput
{
    enum class Kind
    {
        Nothing,    // a wake-up without data (not ready after all, interrupted, a connect given up)
        Bytes,      // count bytes in the buffer
        ClientCame, // a socket's client connected; client names it
        ClientLeft, // a socket's client went; the line waits for the next one
        Lost        // the line is gone for good
    };

    Kind kind = Kind::Nothing;
    std::size_t count = 0;
    std::string client{};
};

// Where a board on a TCP socket listens.
struct ListenAddress
{
    std::string host = "127.0.0.1"; // a name or a numeric address, IPv6 without brackets
    std::uint16_t port = 0;         // 0: a free one, chosen by the system
};

class Line
{
public:
    virtual ~Line() = default;

    // What a program puts in PORT_COM1 to reach the board: the pseudo-terminal's device side,
    // the serial device, or socket://HOST:PORT. Fixed from construction on.
    virtual const std::string& Address() const = 0;
    // False once Close() took the line away, or it was lost.
    virtual bool IsOpen() const = 0;
    // What the board's thread waits on for input. NoLineHandle when the line is closed, or when
    // it has nothing to wait on (a port reached through the port library): then the board's
    // thread calls Read() in turns, and Read() itself waits a little for input.
    virtual LineHandle Handle() const = 0;
    // Called when Handle() is ready (or in turns, see there).
    virtual LineInput Read(std::uint8_t* buffer, std::size_t size) = 0;
    // The bytes taken, 0 when the line is full for now (the board waits until it takes more),
    // nothing when it takes none at all (nobody there, or the line failed): the bytes are lost.
    virtual std::optional<std::size_t> Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Takes the line away for good: the program's side sees a hang-up or the end of stream.
    virtual void Close() = 0;
    // The line settings the program last set; only a pseudo-terminal has them to show.
    virtual bool Settings(TerminalSettings&) const { return false; }
};

// Opens the line a board is set up with: a TCP socket when listen is given, else the serial
// device named, else this system's default (a new pseudo-terminal; on Windows, which has none,
// a socket on 127.0.0.1 with a free port). Throws std::system_error, or std::runtime_error with
// a German message for what the system's error code would not say.
std::unique_ptr<Line> OpenLine(const std::string& device,
                               const std::optional<ListenAddress>& listen);

} // namespace boardsim
