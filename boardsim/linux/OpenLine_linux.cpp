/*
 * Picks the board's line: a listen address wins over a device, and with neither a new
 * pseudo-terminal is opened.
 */
#include "Line.h"
#include "SocketLine.h"
#include "TerminalLine.h"

namespace boardsim {

std::unique_ptr<Line> OpenLine(const std::string& device,
                               const std::optional<ListenAddress>& listen)
{
    if (listen)
        return std::make_unique<SocketLine>(*listen);
    if (!device.empty())
        return TerminalLine::Device(device);
    return TerminalLine::PseudoTerminal();
}

} // namespace boardsim
