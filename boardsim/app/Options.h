// The command line of rs232board-sim.
#pragma once

#include "VirtualBoard.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace boardsim {

struct Options
{
    bool help = false;
    bool headless = false;
    std::string link;                    // empty: the default place
    std::string device;                  // empty: the system's default line
    std::optional<ListenAddress> listen; // a TCP socket instead
    std::uint8_t inputs = 0;
    Faults faults;
    std::optional<std::chrono::milliseconds> hangUpAfter;
    bool startTool = false; // rs232board beside the program, on the board's line
};

// A command line that cannot be followed; what() says why, in German.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

Options ParseOptions(int argc, const char* const* argv);

// The help, as the system the program is built for has it (linux/Usage_linux.cpp,
// win32/Usage_win.cpp).
extern const char* const UsageText;

} // namespace boardsim
