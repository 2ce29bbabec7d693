#include "agent/Permissions/BrowserProfiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

namespace {

// Opens the folder `relative` below `folder` for listing, through no link at all (a search
// does not follow the links it meets beneath the folder it was given).
int openBeneath(int folder, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
        // Each folder queued was found as a folder, no link, in the one above it.
        fd = ::openat(folder, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return static_cast<int>(fd);
}

} // namespace

BrowserProfiles::BrowserProfiles(std::vector<std::string> homes)
    : homes_(std::move(homes)), opened_(homes_.size(), -2) {}

BrowserProfiles::~BrowserProfiles() {
    for (int fd : opened_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

int BrowserProfiles::openHome(std::size_t index) {
    if (opened_[index] == -2) {
        const int fd = ::open(homes_[index].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        opened_[index] = fd < 0 ? -1 : fd;
    }
    return opened_[index];
}

bool BrowserProfiles::isMarker(std::string_view name) {
    return std::find(std::begin(markers), std::end(markers), name) != std::end(markers);
}

BrowserProfiles::Folder BrowserProfiles::folder(int home, const std::string& relative, const std::string& text) {
    if (auto found = folders_.find(text); found != folders_.end()) {
        return found->second;
    }
    const Folder kind = lookAt(home, relative);
    folders_.emplace(text, kind);
    return kind;
}

BrowserProfiles::Folder BrowserProfiles::lookAt(int home, const std::string& relative) {
    // Followed like any path a command opens (the process file system's links were refused
    // before a path gets here).
    int fd = ::openat(home, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool listable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        // A folder that may be searched but not listed: its files can still be opened by name.
        fd = ::openat(home, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        // A way too long or too tangled to follow here is not known to hold nothing.
        return errno == ENAMETOOLONG || errno == ELOOP ? Folder::profile : Folder::missing;
    }
    const FolderDescriptor folder(fd);
    // A folder of a few hundred names is read whole in one go; a larger one is asked for each
    // of a profile's files by name.
    if (listable) {
        buffer_.resize(32 * 1024);
        const ssize_t size = ::getdents64(fd, buffer_.data(), buffer_.size());
        if (size >= 0) {
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
                at += entry->d_reclen;
                if (isMarker(entry->d_name)) {
                    return Folder::profile;
                }
            }
            if (size == 0 || ::getdents64(fd, buffer_.data(), buffer_.size()) == 0) {
                return Folder::plain;
            }
        }
    }
    for (std::string_view name : markers) {
        struct stat info {};
        if (::fstatat(fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return Folder::profile;
        }
    }
    return Folder::plain;
}

bool BrowserProfiles::holdsProfile(int home, const std::string& relative, std::size_t depth) {
    const int top = ::openat(home, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        return false;  // nothing there to search
    }
    const FolderDescriptor searched(top);
    std::size_t folders = 0;
    std::size_t entries = 0;
    buffer_.resize(32 * 1024);
    std::vector<char>& buffer = buffer_;
    // Folders below the searched one, by their way from it, with their level below the home.
    std::deque<std::pair<std::string, std::size_t>> pending = {{".", depth}};
    while (!pending.empty()) {
        auto [way, level] = std::move(pending.front());
        pending.pop_front();
        if (++folders > searchFolders || level > depthLimit) {
            return true;
        }
        const int fd = openBeneath(searched.fd(), way);
        if (fd < 0) {
            continue;  // gone, or no folder the search could enter either
        }
        const FolderDescriptor listed(fd);
        while (true) {
            const ssize_t size = ::getdents64(fd, buffer.data(), buffer.size());
            if (size < 0) {
                return true;
            }
            if (size == 0) {
                break;
            }
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") {
                    continue;
                }
                if (++entries > searchEntries || isMarker(name)) {
                    return true;
                }
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    isFolder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
                }
                if (isFolder) {
                    pending.emplace_back(way == "." ? std::string(name) : way + "/" + std::string(name), level + 1);
                }
            }
        }
    }
    return false;
}

bool BrowserProfiles::reaches(std::string_view path, bool recursive) {
    auto& answers = answers_[recursive ? 1 : 0];
    const std::string key(path);
    if (auto found = answers.find(key); found != answers.end()) {
        return found->second;
    }
    const bool reached = look(path, recursive);
    answers.emplace(key, reached);
    return reached;
}

bool BrowserProfiles::look(std::string_view path, bool recursive) {
    for (std::size_t index = 0; index < homes_.size(); ++index) {
        const std::string& home = homes_[index];
        // A search of a folder that holds a home could meet any profile there.
        if (recursive && PathText::within(home, path)) {
            return true;
        }
        if (!PathText::within(path, home) || path.size() == home.size()) {
            continue;
        }
        const auto names = PathText::components(path.substr(home == "/" ? 0 : home.size()));
        if (names.empty()) {
            continue;
        }
        // The file itself is one of a profile's files.
        if (isMarker(names.back())) {
            return true;
        }
        // The folders on the way down, and for a search the folder itself.
        const std::size_t levels = recursive ? names.size() : names.size() - 1;
        const int fd = openHome(index);
        if (fd < 0) {
            continue;  // no home, no profile in it
        }
        std::string relative;
        bool reachedAll = true;
        for (std::size_t level = 0; level < std::min(levels, depthLimit); ++level) {
            relative += (level == 0 ? "" : "/") + std::string(names[level]);
            const Folder kind = folder(fd, relative, home + "/" + relative);
            if (kind == Folder::profile) {
                return true;
            }
            if (kind == Folder::missing) {
                reachedAll = false;
                break;
            }
        }
        if (reachedAll && levels > depthLimit) {
            return true;  // deeper than is looked at
        }
        if (recursive && reachedAll && holdsProfile(fd, relative, levels)) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta::agent
