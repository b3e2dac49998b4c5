// RemoteBoard.h - the virtual board on the far end of the Windows tests' COM ports.
//
// The board runs on this machine's side of Wine (tests/windows/host/remote_board); the test
// steers it over the loopback connection whose port wine-tests passes in REMOTE_BOARD_PORT.
// Every call waits for the board's answer; a call that fails records why in error().
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Bound for what should happen at once: generous for a busy machine, yet far below the read
// time-outs the tests never mean to sit out.
inline constexpr int kPromptlyMs = 2000;

using Bytes = std::vector<std::uint8_t>;

class RemoteBoard
{
public:
    RemoteBoard();
    ~RemoteBoard();
    RemoteBoard(const RemoteBoard&) = delete;
    RemoteBoard& operator=(const RemoteBoard&) = delete;

    const std::string& error() const { return error_; }

    // A new board (inputs 00, answering queries) on a new line.
    bool reset();
    bool setInputs(std::uint8_t inputs);
    bool answerQueries(bool answer);
    // Puts bytes on the line, outside any frame.
    bool send(const Bytes& bytes);
    // Everything the board has received, once `count` bytes have come or kPromptlyMs passed.
    Bytes received(std::size_t count);
    // Whether bytes wait unread on the program's end of the line, within kPromptlyMs.
    bool inputPending();
    // How many handles the program's side holds on the line (as descriptors under Wine).
    int openers();
    // The line's settings as the program's end has them: speed, data, parity (N, E, O), stop,
    // and 0 or 1 for crtscts ixon ixoff icrnl inlcr igncr istrip opost icanon echo isig.
    std::map<std::string, std::string> line();
    // Sets the line unlike the port library would: 4800 baud, 2 stop bits, XON/XOFF on.
    bool preset();
    // Whether the line keeps this speed and framing; nothing when the board could not tell.
    std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits);
    // The program's end stops sending (as after XOFF), or sends again.
    bool holdOutput(bool hold);
    // The line goes away, as an unplugged adapter's would.
    bool hangUp();

private:
    std::optional<std::string> command(const std::string& line);

    std::uintptr_t socket_;
    std::string error_;
};

// The board of this test process.
RemoteBoard& board();
