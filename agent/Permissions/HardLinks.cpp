#include "agent/Permissions/HardLinks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>

#include "agent/Permissions/FolderDescriptor.hpp"
#include "agent/Permissions/FolderEntries.hpp"

namespace korvanta::agent {

namespace {

// A run of folder names opened in one call: well under the longest path one call takes.
constexpr std::size_t runBytes = 3500;

// Opens the folder at `absolute` (no links on the way, as the caller found it) for listing, a
// run of names at a time when the path is longer than one call takes. A link met on the way, or
// anything else than a folder, fails.
int openFolder(std::string_view absolute) {
    if (absolute.empty() || absolute.front() != '/') {
        return -1;
    }
    int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 1;
    while (current >= 0 && start < absolute.size()) {
        std::size_t end = absolute.size();
        if (end - start > runBytes) {
            end = absolute.rfind('/', start + runBytes);
            if (end == std::string_view::npos || end <= start) {
                ::close(current);
                return -1;  // one name longer than a run: no such name
            }
        }
        const std::string run(absolute.substr(start, end - start));
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long next = ::syscall(SYS_openat2, current, run.c_str(), &how, sizeof how);
        if (next < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
            // Without the call, the last name at least is no link; the caller found the others
            // to be none a moment ago.
            next = ::openat(current, run.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        ::close(current);
        current = static_cast<int>(next);
        start = end + 1;
    }
    if (current < 0) {
        return -1;
    }
    const int listed = ::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    return listed;
}

struct Identity {
    unsigned long long device;
    unsigned long long inode;
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& identity) const {
        return std::hash<unsigned long long>()(identity.inode * 1000003ULL ^ identity.device);
    }
};

// A folder still to be looked through: its name in the folder above, held open.
struct Pending {
    std::shared_ptr<FolderDescriptor> above;
    std::string name;
    std::string path;  // absolute
};

} // namespace

const HardLinks::Listing& HardLinks::list(const std::string& folder) {
    if (auto found = listings_.find(folder); found != listings_.end()) {
        return found->second;
    }
    Listing listing;
    const int fd = openFolder(folder);
    if (fd >= 0) {
        listing.folder = std::make_shared<FolderDescriptor>(fd);
        const auto end = FolderEntries::each(fd, buffer_, [&](const dirent64& entry, std::string_view name) {
            if (listable_ == 0) {
                return false;
            }
            --listable_;
            if (entry.d_type == DT_REG || entry.d_type == DT_UNKNOWN) {
                listing.files.emplace_back(static_cast<unsigned long long>(entry.d_ino), std::string(name));
            }
            return true;
        });
        listing.complete = end == FolderEntries::End::read;
    }
    if (listings_.size() < keptListings) {
        return listings_.emplace(folder, std::move(listing)).first->second;
    }
    uncached_ = std::move(listing);
    return uncached_;
}

std::optional<std::vector<std::string>> HardLinks::namesInFolder(const std::string& folder, unsigned long long device,
                                                                 unsigned long long inode) {
    const Listing& listing = list(folder);
    if (!listing.folder || !listing.complete) {
        return std::nullopt;
    }
    // A name is the file's when the system finds that very file under it.
    std::vector<std::string> names;
    for (const auto& [number, name] : listing.files) {
        if (number != inode) {
            continue;
        }
        struct stat info {};
        if (::fstatat(listing.folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_dev) == device &&
            static_cast<unsigned long long>(info.st_ino) == inode) {
            names.push_back(name);
        }
    }
    return names;
}

const std::optional<std::vector<HardLinks::Linked>>& HardLinks::linkedBeneath(const std::string& folder) {
    if (auto found = walks_.find(folder); found != walks_.end()) {
        return found->second;
    }
    return walks_.emplace(folder, walk(folder)).first->second;
}

unsigned long HardLinks::namesBeneath(const std::string& folder, unsigned long long device, unsigned long long inode) {
    const auto& linked = linkedBeneath(folder);
    if (!linked) {
        return 0;
    }
    for (const auto& file : *linked) {
        if (file.device == device && file.inode == inode) {
            return file.found;
        }
    }
    return 0;
}

std::optional<std::vector<HardLinks::Linked>> HardLinks::walk(const std::string& folder) {
    const int top = openFolder(folder);
    if (top < 0) {
        return std::nullopt;
    }
    std::unordered_map<Identity, std::size_t, IdentityHash> index;
    std::vector<Linked> linked;
    std::deque<Pending> pending;
    std::shared_ptr<FolderDescriptor> current = std::make_shared<FolderDescriptor>(top);
    std::string currentPath = folder;
    while (true) {
        if (searchable_ == 0) {
            return std::nullopt;
        }
        --searchable_;
        const int fd = current->fd();
        const auto end = FolderEntries::each(fd, buffer_, [&](const dirent64& entry, std::string_view name) {
            if (statable_ == 0) {
                return false;
            }
            --statable_;
            unsigned char type = entry.d_type;
            if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) {
                return true;  // links are not followed; no other kind of file has several names
            }
            struct stat info {};
            if (type != DT_DIR) {
                if (::fstatat(fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    return true;  // gone since it was listed
                }
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            std::string path = (currentPath == "/" ? std::string() : currentPath) + "/" + std::string(name);
            if (type == DT_DIR) {
                if (std::find(unsearched_.begin(), unsearched_.end(), path) == unsearched_.end()) {
                    pending.push_back({current, std::string(name), std::move(path)});
                }
            } else if (type == DT_REG && info.st_nlink > 1) {
                const Identity identity{static_cast<unsigned long long>(info.st_dev),
                                        static_cast<unsigned long long>(info.st_ino)};
                auto [at, added] = index.try_emplace(identity, linked.size());
                if (added) {
                    linked.push_back({identity.device, identity.inode, 0, 0, std::move(path)});
                }
                Linked& file = linked[at->second];
                file.links = std::max(file.links, static_cast<unsigned long>(info.st_nlink));
                ++file.found;
            }
            return true;
        });
        if (end != FolderEntries::End::read) {
            return std::nullopt;
        }
        // The next folder that can be opened; one the search could not read either is passed.
        current.reset();
        while (!current && !pending.empty()) {
            const Pending next = std::move(pending.front());
            pending.pop_front();
            const int opened =
                ::openat(next.above->fd(), next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (opened >= 0) {
                current = std::make_shared<FolderDescriptor>(opened);
                currentPath = next.path;
            } else if (errno != EACCES && errno != ENOENT) {
                return std::nullopt;
            }
        }
        if (!current) {
            break;
        }
    }
    return linked;
}

} // namespace korvanta::agent
