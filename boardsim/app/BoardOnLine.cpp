#include "BoardOnLine.h"

#include <cerrno>
#include <system_error>

namespace boardsim {

namespace {

std::runtime_error LineFailure(const std::string& device, const std::system_error& error)
{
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
    const std::string linkPath = !options.device.empty() ? std::string()
                                 : !options.link.empty() ? options.link
                                                         : DefaultLinkPath();
    try {
        board_ = std::make_unique<VirtualBoard>(VirtualBoard::Setup{
            options.inputs, options.faults, options.device, std::move(onEvent)});
    } catch (const std::system_error& error) {
        throw LineFailure(options.device, error);
    }
    if (!linkPath.empty())
        link_ = std::make_unique<PublishedLink>(board_->DevicePath(), linkPath);
}

std::string BoardOnLine::Description() const
{
    std::string text = "Virtuelle Platine an " + board_->DevicePath();
    if (link_)
        text += ", Verknüpfung " + link_->Path();
    return text;
}

} // namespace boardsim
