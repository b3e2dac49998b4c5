// RemoteBoardClient.h - the Windows tests' side of the virtual board on the far end of their
// COM ports.
//
// The board runs on the other side of Wine (BoardServer.cpp, the program remote_board); the
// test steers it over the loopback connection whose port wine-tests passes in
// REMOTE_BOARD_PORT. Every call waits for the board's answer; a call that fails records why in
// error().
#pragma once

#include "Bounds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class RemoteBoardClient
{
public:
    RemoteBoardClient();
    ~RemoteBoardClient();
    RemoteBoardClient(const RemoteBoardClient&) = delete;
    RemoteBoardClient& operator=(const RemoteBoardClient&) = delete;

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
    // The line's settings as the program's end has them, as the board reports them (see
    // LineReport.h); nothing when the board could not tell.
    std::optional<std::string> line();
    // Sets the line unlike the port library would: 4800 baud, 2 stop bits, XON/XOFF on.
    bool preset();
    // Whether the line keeps this speed and framing; nothing when the board could not tell.
    std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits);
    // The program's end stops sending (as after XOFF), or sends again. On the network the far
    // end stops taking bytes, or takes them again, first dropping `filling` of them.
    bool holdOutput(bool hold, std::size_t filling = 0);
    // The line on the network from now on (see BoardServer.cpp): its port on 127.0.0.1.
    std::optional<int> serveOnNetwork();
    // The line goes away, as an unplugged adapter's would.
    bool hangUp();

private:
    std::optional<std::string> command(const std::string& line);

    std::uintptr_t socket_;
    std::string error_;
};

// The board of this test process.
RemoteBoardClient& board();
