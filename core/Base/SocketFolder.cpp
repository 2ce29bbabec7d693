#include "core/Base/SocketFolder.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/ErrorText.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool writableByOthers(const struct stat& info) {
    return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getgid());
}

std::optional<SocketFolder::Exposure> ownerProblem(const fs::path& path, const struct stat& info, bool oursAlone) {
    const uid_t self = ::getuid();
    if (info.st_uid != self && (oursAlone || info.st_uid != 0)) {
        return SocketFolder::Exposure{
            path.string() + " belongs to another account (user id " + std::to_string(info.st_uid) + ")", path};
    }
    return std::nullopt;
}

// The folders above `path`, each as reached by name (links followed), up to the root.
std::optional<SocketFolder::Exposure> ancestorsProblem(fs::path path) {
    while (path.has_relative_path()) {
        path = path.parent_path();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return SocketFolder::Exposure{path.string() + " cannot be looked at (" + ErrorText::of(errno) + ")", path};
        }
        if (auto problem = ownerProblem(path, info, false)) {
            return problem;
        }
        // The sticky bit keeps others from renaming or removing what is ours in a shared folder.
        if (writableByOthers(info) && (info.st_mode & S_ISVTX) == 0) {
            return SocketFolder::Exposure{"other accounts can write to " + path.string(), path};
        }
    }
    return std::nullopt;
}

// Every link met on the way to `path`, the links its targets pass through too: a link another
// account owns (not the superuser) can be pointed elsewhere by that account at any time.
std::optional<SocketFolder::Exposure> linksProblem(const fs::path& path) {
    // The names still to walk, the next one last.
    std::vector<fs::path> rest;
    auto push = [&rest](const fs::path& names) {
        std::vector<fs::path> parts;
        for (const fs::path& name : names.relative_path()) {
            if (!name.empty()) {
                parts.push_back(name);
            }
        }
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    fs::path at = "/";
    // As many as the kernel follows on one path.
    int links = 0;
    while (!rest.empty()) {
        const fs::path name = rest.back();
        rest.pop_back();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            return SocketFolder::Exposure{next.string() + " cannot be looked at (" + ErrorText::of(errno) + ")", next};
        }
        if (!S_ISLNK(info.st_mode)) {
            at = next;
            continue;
        }
        if (info.st_uid != ::getuid() && info.st_uid != 0) {
            return SocketFolder::Exposure{next.string() + " is a link that belongs to another account (user id " +
                                              std::to_string(info.st_uid) + ")",
                                          next};
        }
        if (++links > 40) {
            return SocketFolder::Exposure{next.string() + " cannot be looked at (" + ErrorText::of(ELOOP) + ")", next};
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(next, error);
        if (error) {
            return SocketFolder::Exposure{next.string() + " cannot be looked at (" + ErrorText::of(error) + ")", next};
        }
        if (target.is_absolute()) {
            at = "/";
        }
        push(target);
    }
    return std::nullopt;
}

} // namespace

std::optional<SocketFolder::Exposure> SocketFolder::exposure(const fs::path& folder) {
    const fs::path path = folder.lexically_normal();
    if (!path.is_absolute()) {
        return Exposure{path.string() + " is not an absolute path", path};
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return Exposure{path.string() + " cannot be looked at (" + ErrorText::of(errno) + ")", path};
    }
    if (!S_ISDIR(info.st_mode)) {
        return Exposure{path.string() + " is not a folder", path};
    }
    // The folders above first: where one of them is open, that is what to put right.
    if (auto problem = ancestorsProblem(path)) {
        return problem;
    }
    // Then the links on the way, which another account may own in a folder it shares with us.
    if (auto problem = linksProblem(path)) {
        return problem;
    }
    if (auto problem = ownerProblem(path, info, true)) {
        return problem;
    }
    // Here even a sticky bit would let another account put a socket of its own in first.
    if (writableByOthers(info)) {
        return Exposure{"other accounts can write to " + path.string(), path};
    }
    // Where links above it lead: the folders there are looked up too.
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) {
        return Exposure{path.string() + " cannot be looked at (" + ErrorText::of(errno) + ")", path};
    }
    if (fs::path(real) != path) {
        return ancestorsProblem(fs::path(real));
    }
    return std::nullopt;
}

} // namespace korvanta
