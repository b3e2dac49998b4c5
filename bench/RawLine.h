// The floor: the same work as the port library's, written straight on termios and poll()
// with nothing a benchmark does not need (no lock, no settings read back, no discarding of
// unread input unless asked), one byte per write() as the program sends them.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

class RawLine
{
public:
    // Opens the device raw at 9600 8N1. Throws std::system_error.
    explicit RawLine(const std::string& device);
    ~RawLine();
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool Send(std::uint8_t byte);
    // The next byte, or -1 when none came within the time-out.
    int Read(int timeoutMs);
    // Ways to be rid of unread input before a byte goes out, compared by the benchmarks:
    // discard it (tcflush), read it away until the line says it has no more (the terminal
    // first pushes what it has received but not yet handed on), or ask whether there is any.
    bool DiscardInput();
    bool ReadAwayInput();
    bool InputPending();

    // Waits for input for at most the time-out without reading it; false when none came.
    bool WaitForInput(int timeoutMs);

private:
    int fd_ = -1;
};

} // namespace bench
