/*
 * Keeps a symbolic link at a path for as long as a PublishedLink lives. DefaultLinkPath chooses
 * the path and checks its folder first; the constructor then puts the link there, and the
 * destructor takes it away again. Failures are thrown as std::runtime_error with a German text.
 */
#include "Link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace boardsim {

namespace {

constexpr const char* LinkName = "COM1";

std::runtime_error Failure(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void EnsurePrivateFolder(const std::string& folder)
{
    // A folder left from an earlier run is fine (EEXIST); whether it may be used is decided by the
    // checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Failure("Ordner " + folder + " lässt sich nicht anlegen");
    struct stat status
    {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the S_ISDIR test
    // even if it leads to a folder.
    if (::lstat(folder.c_str(), &status) != 0)
        throw Failure("Ordner " + folder + " lässt sich nicht prüfen");
    if (!S_ISDIR(status.st_mode))
        throw std::runtime_error(folder + " ist kein Ordner; die Verknüpfung wird dort nicht "
                                          "angelegt (--link wählt einen anderen Ort)");
    if (status.st_uid != ::geteuid())
        throw std::runtime_error("Ordner " + folder +
                                 " gehört einem anderen Benutzer; die "
                                 "Verknüpfung wird dort nicht angelegt (--link wählt einen "
                                 "anderen Ort)");
    // Mode 0755 passes; 0775 is refused for its group write bit.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error("in den Ordner " + folder +
                                 " dürfen auch andere schreiben; "
                                 "die Verknüpfung wird dort nicht angelegt (--link wählt "
                                 "einen anderen Ort)");
}

// Empty when the path is missing or no link. readlink adds no terminating null, so its length
// bounds the string.
std::string LinkTarget(const std::string& path)
{
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), std::size_t(length)) : std::string();
}

} // namespace

std::string DefaultLinkPath()
{
    // Set but empty counts as unset: user 1000 then gets /tmp/rs232board-sim-1000/COM1.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime != '\0'
                                   ? std::string(runtime) + "/rs232board-sim"
                                   : "/tmp/rs232board-sim-" + std::to_string(::geteuid());
    EnsurePrivateFolder(folder);
    return folder + "/" + LinkName;
}

PublishedLink::PublishedLink(std::string target, std::string path)
    : target_(std::move(target)), path_(std::move(path))
{
    struct stat status
    {};
    // A free name or an old link passes; anything else is refused here because the rename below
    // would replace a file.
    if (::lstat(path_.c_str(), &status) == 0 && !S_ISLNK(status.st_mode))
        throw std::runtime_error(path_ + " gibt es schon und ist keine Verknüpfung; es wird "
                                         "nicht ersetzt");
    // Made beside it and renamed over it, so the name never points nowhere.
    const std::string fresh = path_ + ".neu." + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(target_.c_str(), fresh.c_str()) != 0)
        throw Failure("Verknüpfung " + path_ + " lässt sich nicht anlegen");
    if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        // Built before the unlink, which may overwrite errno.
        const auto failure = Failure("Verknüpfung " + path_ + " lässt sich nicht anlegen");
        ::unlink(fresh.c_str());
        throw failure;
    }
}

PublishedLink::~PublishedLink()
{
    // If the link names another target by now, someone else has replaced it, and it stays.
    if (LinkTarget(path_) == target_)
        ::unlink(path_.c_str());
}

} // namespace boardsim
