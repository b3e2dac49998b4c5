// The board's end of a line, served by the board's thread: a pseudo-terminal, a serial
// device, or a TCP socket a program connects to. The board's thread waits on Descriptor(),
// calls Read() when it is ready and Write() for replies; nothing else touches a line but
// Settings(), Close() and Address(), which the board calls under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>
#include <termios.h>

namespace boardsim {

// What a ready descriptor brought.
struct LineInput
{
    enum class Kind
    {
        Nothing,    // a wake-up without data (EAGAIN, EINTR, a connect given up)
        Bytes,      // count bytes in the buffer
        ClientCame, // a socket's client connected; client names it
        ClientLeft, // a socket's client went; the line waits for the next one
        Lost        // the line is gone for good
    };

    Kind kind = Kind::Nothing;
    std::size_t count = 0;
    std::string client{};
};

class Line
{
public:
    virtual ~Line() = default;

    // What a program puts in PORT_COM1 to reach the board: the pseudo-terminal's device side,
    // the serial device, or socket://HOST:PORT. Fixed from construction on.
    virtual const std::string& Address() const = 0;
    // What the board's thread waits on for input; -1 once the line is closed.
    virtual int Descriptor() const = 0;
    // Called when Descriptor() is ready, with the poll events seen.
    virtual LineInput Read(short events, std::uint8_t* buffer, std::size_t size) = 0;
    // As write(2): bytes taken, or -1 with errno (EAGAIN: full; anything else: not now).
    virtual ssize_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Takes the line away for good: the program's side sees a hang-up or the end of stream.
    virtual void Close() = 0;
    // The line settings the program last set; only a pseudo-terminal has them to show.
    virtual bool Settings(termios&) const { return false; }
};

} // namespace boardsim
