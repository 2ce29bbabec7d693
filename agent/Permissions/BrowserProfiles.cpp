#include "agent/Permissions/BrowserProfiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"
#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

BrowserProfiles::BrowserProfiles(std::vector<std::string> homes, std::vector<std::string> unsearched)
    : homes_(std::move(homes)), unsearched_(std::move(unsearched)), opened_(homes_.size(), -2) {}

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

BrowserProfiles::Folder BrowserProfiles::classify(int fd, bool listable) {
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

bool BrowserProfiles::holdsProfile(int top, const std::string& text) {
    // Depth first, each folder opened from the one above it (held open while its folders are
    // looked through), through no link: a search does not follow the links it meets beneath the
    // folder it was given.
    struct Level {
        std::unique_ptr<FolderDescriptor> folder;
        std::string text;
        std::vector<std::string> folders;  // its folders not looked through yet, last first
    };
    std::vector<Level> levels;
    // Lists the open folder `fd`; true when it holds a profile's file or goes over the budget.
    auto list = [&](int fd, std::string folderText) {
        Level level{std::make_unique<FolderDescriptor>(fd), std::move(folderText), {}};
        const auto end = FolderEntries::each(fd, buffer_, [&](const dirent64& entry, std::string_view name) {
            if (entriesLeft_ == 0 || isMarker(name)) {
                return false;
            }
            --entriesLeft_;
            bool isFolder = entry.d_type == DT_DIR;
            if (entry.d_type == DT_UNKNOWN) {
                struct stat info {};
                isFolder = ::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            if (isFolder) {
                level.folders.emplace_back(name);
            }
            return true;
        });
        if (end != FolderEntries::End::read) {
            return true;
        }
        std::reverse(level.folders.begin(), level.folders.end());
        levels.push_back(std::move(level));
        return false;
    };
    const int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;  // nothing there to search
    }
    if (list(fd, text)) {
        return true;
    }
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.folders.empty()) {
            levels.pop_back();
            continue;
        }
        const std::string name = std::move(level.folders.back());
        level.folders.pop_back();
        std::string folderText = (level.text == "/" ? std::string() : level.text) + "/" + name;
        if (std::find(unsearched_.begin(), unsearched_.end(), folderText) != unsearched_.end()) {
            continue;
        }
        if (foldersLeft_ == 0 || levels.size() >= searchDepth) {
            return true;
        }
        --foldersLeft_;
        const int child = ::openat(level.folder->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            continue;  // gone, or no folder the search could enter either
        }
        if (list(child, std::move(folderText))) {
            return true;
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
        const int homeFd = openHome(index);
        if (homeFd < 0) {
            continue;  // no home, no profile in it
        }
        // The folders on the way down, and for a search the folder itself: each opened from the
        // one before it (links followed, like any path a command opens), or from the home where
        // the one before was known already.
        const std::size_t levels = recursive ? names.size() : names.size() - 1;
        std::unique_ptr<FolderDescriptor> held;
        std::string relative;
        std::string text;
        bool reachedAll = true;
        for (std::size_t level = 0; level < levels; ++level) {
            const std::string name(names[level]);
            relative += (level == 0 ? "" : "/") + name;
            text = (home == "/" ? std::string() : home) + "/" + relative;
            Folder kind;
            if (auto found = folders_.find(text); found != folders_.end()) {
                kind = found->second;
                held.reset();
            } else {
                if (foldersLeft_ == 0) {
                    return true;
                }
                --foldersLeft_;
                const int above = held ? held->fd() : homeFd;
                const std::string& way = held ? name : relative;
                int fd = ::openat(above, way.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                bool listable = fd >= 0;
                if (fd < 0 && errno == EACCES) {
                    // A folder that may be searched but not listed: its files can still be
                    // opened by name.
                    fd = ::openat(above, way.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                }
                if (fd < 0) {
                    // A way too long or too tangled to follow here is not known to hold nothing.
                    kind = errno == ENAMETOOLONG || errno == ELOOP ? Folder::profile : Folder::missing;
                    held.reset();
                } else {
                    held = std::make_unique<FolderDescriptor>(fd);
                    kind = classify(fd, listable);
                }
                folders_.emplace(text, kind);
            }
            if (kind == Folder::profile) {
                return true;
            }
            if (kind == Folder::missing) {
                reachedAll = false;
                break;
            }
        }
        // A search of an unsearched folder (or inside one) reads only what this system and the
        // agent put there.
        const bool unsearched = std::any_of(unsearched_.begin(), unsearched_.end(),
                                            [&](const std::string& folder) { return PathText::within(text, folder); });
        if (recursive && reachedAll && !unsearched) {
            int top = held ? held->fd() : -1;
            std::unique_ptr<FolderDescriptor> opened;
            if (top < 0) {
                const int fd = ::openat(homeFd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) {
                    continue;  // nothing there to search
                }
                opened = std::make_unique<FolderDescriptor>(fd);
                top = fd;
            }
            if (holdsProfile(top, text)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace korvanta::agent
