/*
 * Opens the board's line as the options ask, gives a pseudo-terminal its link, and turns a failure
 * to open the line into a German message. The constructor settles the link path first, then makes
 * the board, then the link, whose target is the path the board reports. LineName and Description
 * read both members afterwards. The two helpers choose the message by the kind of line asked for
 * and by the error code.
 */
#include "BoardOnLine.h"

#include "SocketLine.h"

#include <cerrno>
#include <system_error>

namespace boardsim {

namespace {

std::runtime_error ListenFailure(const ListenAddress& address, const std::system_error& error)
{
    // A failed name lookup is told by its category, ahead of the error codes. The port has no part
    // in it, so the message names the host alone.
    if (error.code().category() == NameLookupCategory())
        return std::runtime_error("Rechner „" + address.host +
                                  "“ ist nicht zu finden: " + error.code().message());
    const std::string where = address.host.find(':') != std::string::npos
                                  ? "[" + address.host + "]:" + std::to_string(address.port)
                                  : address.host + ":" + std::to_string(address.port);
    if (error.code() == std::errc::address_in_use)
        return std::runtime_error(where + " ist belegt: ein anderes Programm wartet dort");
    return std::runtime_error(
        "An " + where + " lässt sich nicht auf Verbindungen warten: " + error.code().message());
}

std::runtime_error LineFailure(const Options& options, const std::system_error& error)
{
    if (options.listen)
        return ListenFailure(*options.listen, error);
    const std::string& device = options.device;
    // Neither a listen address nor a device leaves the pseudo-terminal, which has no name yet to
    // put in the message.
    if (device.empty())
        return std::runtime_error("Pseudo-Terminal lässt sich nicht anlegen: " +
                                  error.code().message());
    if (error.code() == std::errc::resource_unavailable_try_again)
        return std::runtime_error(device + " ist belegt: ein anderes Programm benutzt es");
    if (error.code() == std::errc::inappropriate_io_control_operation)
        return std::runtime_error(device + " ist keine serielle Schnittstelle");
    return std::runtime_error(device + " lässt sich nicht öffnen: " + error.code().message());
}

} // namespace

BoardOnLine::BoardOnLine(const Options& options, VirtualBoard::EventHandler onEvent)
{
    // The link's folder is checked first: a refused folder must not leave a board running.
    // Only a pseudo-terminal gets a link: a device has its own name, a socket its address.
    const std::string linkPath = !options.device.empty() || options.listen ? std::string()
                                 : !options.link.empty()                   ? options.link
                                                                           : DefaultLinkPath();
    try {
        board_ = std::make_unique<VirtualBoard>(VirtualBoard::Setup{
            options.inputs, options.faults, options.device, options.listen, std::move(onEvent)});
    } catch (const std::system_error& error) {
        // Only std::system_error is reworded here; other exceptions leave the constructor
        // unchanged.
        throw LineFailure(options, error);
    }
    // If the link throws, the board is already held by board_ and is destroyed with it.
    if (!linkPath.empty())
        link_ = std::make_unique<PublishedLink>(board_->DevicePath(), linkPath);
}

std::string BoardOnLine::LineName() const
{
    return link_ ? link_->Path() : board_->DevicePath();
}

std::string BoardOnLine::Description() const
{
    std::string text = "Virtuelle Platine an " + board_->DevicePath();
    if (link_)
        text += ", Verknüpfung " + link_->Path();
    return text;
}

} // namespace boardsim
