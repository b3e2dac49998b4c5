// The board on its line, published where the program looks: what the window and the headless
// mode share.
#pragma once

#include "Link.h"
#include "Options.h"
#include "VirtualBoard.h"

#include <memory>
#include <string>

namespace boardsim {

class BoardOnLine
{
public:
    // Throws std::runtime_error with a German message when the line cannot be had.
    BoardOnLine(const Options& options, VirtualBoard::EventHandler onEvent);

    VirtualBoard& Board() { return *board_; }
    // "Virtuelle Platine an /dev/pts/3, Verknüpfung /run/user/1000/rs232board-sim/COM1", or
    // "Virtuelle Platine an socket://127.0.0.1:5000": what follows " an " up to a comma is
    // what the program puts in PORT_COM1.
    std::string Description() const;
    // What a program puts in PORT_COM1 to reach the board: the link where there is one.
    std::string LineName() const;

private:
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<PublishedLink> link_; // after the board: the link goes first at the end
};

} // namespace boardsim
