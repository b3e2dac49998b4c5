// rs232board-sim --headless as the benchmarks' board: the real virtual board a user starts, in a
// process of its own, on its pseudo-terminal (--link) or behind a socket on 127.0.0.1
// (--listen 127.0.0.1:0). Its log on standard output is read away all the time, so a full pipe
// never stops it; it is ended with SIGTERM when this goes.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace bench {

class SimBoard
{
public:
    enum class Line
    {
        PseudoTerminal,
        Socket
    };

    // Starts the board with port 2 reading `inputs` and waits for its start line.
    // Throws std::runtime_error when it does not start.
    SimBoard(Line line, std::uint8_t inputs);
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // What PORT_COM1 names: the link to the pseudo-terminal, or socket://127.0.0.1:PORT.
    const std::string& Name() const { return name_; }

private:
    void ReadStartLine(Line line);
    void Stop();

    pid_t pid_ = -1;
    int output_ = -1;    // the read end of the board's standard output
    std::string folder_; // holds the link
    std::string name_;
    std::thread drain_;
};

} // namespace bench
