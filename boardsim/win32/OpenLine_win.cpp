#include "ComLine.h"
#include "Line.h"
#include "SocketLine.h"

namespace boardsim {

std::unique_ptr<Line> OpenLine(const std::string& device,
                               const std::optional<ListenAddress>& listen)
{
    if (listen)
        return std::make_unique<SocketLine>(*listen);
    if (!device.empty())
        return ComLine::Open(device);
    // Windows has no pseudo-terminals: the board waits on loopback, on a port of the system's
    // choosing, which its start line names.
    return std::make_unique<SocketLine>(ListenAddress{});
}

} // namespace boardsim
