#include "agent/Permissions/MountTable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>

namespace korvanta::agent {

namespace {

// A path as mountinfo writes it: a space, tab, line feed or backslash in it as "\" and three
// octal digits. Nothing for a path that is not absolute.
bool decodePath(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                const char d = field[i + k];
                octal = octal && d >= '0' && d <= '7';
                value = value * 8 + (d - '0');
            }
            if (octal && value > 0 && value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return !out.empty() && out.front() == '/';
}

// `path` is `folder` or lies inside it (both without a trailing "/" but the top "/").
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return true;
    }
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// `path` inside `folder` (within it) moved below `to`.
std::string moved(std::string_view path, std::string_view folder, std::string_view to) {
    std::string_view rest = folder == "/" ? path : path.substr(folder.size());
    if (rest == "/") {
        rest = {};
    }
    std::string out(to == "/" && !rest.empty() ? std::string_view() : to);
    out += rest;
    return out.empty() ? std::string("/") : out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > start) {
            out.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

} // namespace

MountTable MountTable::parse(std::string_view text) {
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": id, parent's id,
    // major:minor, root, mount point, then options this reader does not need.
    MountTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto parts = fields(text.substr(start, end - start));
        start = end + 1;
        if (parts.size() < 5 || parts[2].find(':') == std::string_view::npos) {
            continue;
        }
        Mount mount;
        auto [last, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), mount.id);
        if (error != std::errc() || last != parts[0].data() + parts[0].size()) {
            continue;
        }
        mount.device = std::string(parts[2]);
        if (!decodePath(parts[3], mount.root) || !decodePath(parts[4], mount.point)) {
            continue;
        }
        for (std::string* path : {&mount.root, &mount.point}) {
            while (path->size() > 1 && path->back() == '/') {
                path->pop_back();
            }
        }
        table.mounts_.push_back(std::move(mount));
    }
    return table;
}

MountTable MountTable::ofThisProcess() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return parse(text);
}

std::uint64_t MountTable::mountOf(const std::string& path) {
    std::string at = path;
    while (!at.empty() && at.front() == '/') {
        struct statx info {};
        if (::statx(AT_FDCWD, at.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) == 0) {
            return (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
        }
        if (errno != ENOENT || at == "/") {
            return 0;
        }
        const std::size_t slash = at.rfind('/');
        at.resize(slash == 0 ? 1 : slash);
    }
    return 0;
}

bool MountTable::showsAnyTwice() const {
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        for (std::size_t j = i + 1; j < mounts_.size(); ++j) {
            if (mounts_[i].device == mounts_[j].device) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> MountTable::otherPaths(std::string_view path, std::uint64_t mountId) const {
    std::vector<std::string> out;
    const Mount* through = nullptr;
    for (const auto& mount : mounts_) {
        if (mount.id == mountId) {
            through = &mount;
        }
    }
    if (through == nullptr || path.empty() || path.front() != '/' || !within(path, through->point)) {
        return out;
    }
    // Where the file lies in its file system.
    const std::string inside = moved(path, through->point, through->root);
    for (const auto& mount : mounts_) {
        if (&mount == through || mount.device != through->device) {
            continue;
        }
        std::string other;
        if (within(inside, mount.root)) {
            other = moved(inside, mount.root, mount.point);
        } else if (within(mount.root, inside)) {
            other = mount.point;
        } else {
            continue;
        }
        if (other != path) {
            out.push_back(std::move(other));
        }
    }
    return out;
}

} // namespace korvanta::agent
