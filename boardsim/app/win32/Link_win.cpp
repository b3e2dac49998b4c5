// Windows has no pseudo-terminals and so no link to one: a board is reached by the port or the
// socket its start line names.
#include "Link.h"

#include <stdexcept>

namespace boardsim {

std::string DefaultLinkPath()
{
    return {};
}

PublishedLink::PublishedLink(std::string target, std::string path)
    : target_(std::move(target)), path_(std::move(path))
{
    throw std::runtime_error("--link gibt es unter Windows nicht: die Platine ist unter der "
                             "Adresse zu erreichen, die ihre erste Zeile nennt");
}

PublishedLink::~PublishedLink() = default;

} // namespace boardsim
