// Where the program finds the board: a symbolic link with a stable name to the
// pseudo-terminal, whose own name changes from run to run.
#pragma once

#include <string>

namespace boardsim {

// $XDG_RUNTIME_DIR/rs232board-sim/COM1, or without XDG_RUNTIME_DIR a folder of the user's
// own under /tmp. Creates the folder when missing. Throws std::runtime_error (German) for a
// folder someone else owns or may write to: a link there could be swapped for another device.
std::string DefaultLinkPath();

// The link, replaced atomically when one is left over from an earlier run, and removed again
// at the end unless it points elsewhere by then (another board took the name).
class PublishedLink
{
public:
    // Throws std::runtime_error (German) when path is something other than a link.
    PublishedLink(std::string target, std::string path);
    ~PublishedLink();
    PublishedLink(const PublishedLink&) = delete;
    PublishedLink& operator=(const PublishedLink&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string target_;
    std::string path_;
};

} // namespace boardsim
