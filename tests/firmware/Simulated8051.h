// Simulated8051.h - the board's firmware running on a simulated 8051 (ucsim's s51), its UART on
// one end of a pseudo-terminal pair (socat) whose other end is the program's COM1.
//
// Each object starts its own simulator and pair, and stops both, by their process ids, when it
// goes or on stop(). The simulator runs flat out and spins a core, so keep one alive only as long
// as a test needs it.
//
//   port 0   its pins' levels (what the LEDs see), and port 2's latch, watched through the
//            simulator's value change dump, written on every change
//   port 2   the pins' outside value (what the push buttons do to them), set through the
//            simulator's command console on a pseudo-terminal: slow, seconds per change, as
//            the simulator reads its console once per million instructions and, reading the
//            line at every instruction so that replies come at once, runs them at a fraction
//            of real time
//
// The simulator is started from its console, after the latches are set, and stops at the
// console's next input: every later command stops it and runs it again.
#pragma once

#include "TempFolder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the port latches hold when the firmware starts: the reset leaves FF in both, but a
// bootloader or a jump to 0 may leave anything, so a test can ask for other values and see that
// the firmware sets them itself.
struct PortLatches
{
    std::uint8_t port0 = 0xFF;
    std::uint8_t port2 = 0xFF;
};

class Simulated8051
{
public:
    using Latches = PortLatches;

    // Starts the firmware (an Intel HEX file) with `port2Pins` driven onto port 2's pins from
    // outside and waits, at most ten seconds, until it runs (it has turned its serial receiver
    // on). running() says whether it came up; error() says why not.
    explicit Simulated8051(const std::filesystem::path& firmware, std::uint8_t port2Pins = 0xFF,
                           Latches atStart = {});
    ~Simulated8051();
    Simulated8051(const Simulated8051&) = delete;
    Simulated8051& operator=(const Simulated8051&) = delete;

    // Both the simulator and the line are alive.
    bool running() const;
    const std::string& error() const { return error_; }

    // The program's end of the line: the device for PORT_COM1.
    const std::string& com1() const { return com1_; }

    // The levels port 0's pins have shown, oldest first, repeats in a row folded: the latch at
    // start, then what the firmware wrote.
    std::vector<std::uint8_t> port0Values() const;
    // Port 0's pins as last seen; nothing before the first dump.
    std::optional<std::uint8_t> port0() const;
    // Waits, at most `bound`, until port 0's pins show `value`.
    bool waitForPort0(std::uint8_t value, std::chrono::milliseconds bound) const;

    // Port 2's latch as last seen (not its pins); nothing before the first dump.
    std::optional<std::uint8_t> port2Latch() const;

    // Drives port 2's pins from outside; true once the simulator has taken it (seconds, see
    // above; never waits past `bound`).
    bool setPort2(std::uint8_t pins,
                  std::chrono::milliseconds bound = std::chrono::milliseconds(60000));

    // Stops the simulator and the line; idempotent.
    void stop();

private:
    bool start(const std::filesystem::path& firmware, std::uint8_t port2Pins, Latches atStart);
    // The values one watched variable has taken in the dump, oldest first, repeats folded.
    std::vector<std::uint32_t> dumped(char id) const;
    bool consoleCommand(const std::string& text, const std::string& answer,
                        std::chrono::milliseconds bound);

    TempFolder folder_{"rs232board-8051-"};
    std::string error_;
    std::string com1_;
    mutable pid_t line_ = -1;      // socat; -1 once reaped
    mutable pid_t simulator_ = -1; // s51; -1 once reaped
    int console_ = -1;             // the console's master end, ours
    int consoleDevice_ = -1;       // its device end, which the simulator opens
};
