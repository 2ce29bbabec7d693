/*
 * Turns the text of a mountinfo file into a list of mounts and answers questions about paths from
 * it. Parsing fills mounts_ first and index() then builds the number map, the order by mount point
 * and the longest point, which the lookups rely on. Lookups compare paths as plain text and touch
 * no file. The pointers they return lead into mounts_, so they are good only while the table lives
 * and stays unchanged.
 */
#include "agent/Permissions/MountTable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <type_traits>
#include <utility>

namespace korvanta::agent {

namespace {

// A path as mountinfo writes it: a space, tab, line feed or backslash in it as "\" and three
// octal digits. Nothing for a path that is not absolute.
bool decodePath(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // Three characters must follow the backslash. "/a\040b" gives 0*64 + 4*8 + 0 = 32, a
        // space, so the result is "/a b".
        if (c == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                const char d = field[i + k];
                octal = octal && d >= '0' && d <= '7';
                value = value * 8 + (d - '0');
            }
            // Three octal digits reach 511, more than a byte holds, and a zero would put a NUL
            // into the path. In both cases the backslash stays as ordinary text.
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

} // namespace

// Works on text alone: "/a/b/c" moved from "/a/b" to "/x" leaves the rest "/c" and gives "/x/c". A
// path shorter than `folder` would make substr throw, so the caller must know that the path lies
// inside.
std::string MountTable::moved(std::string_view path, std::string_view folder, std::string_view to) {
    std::string_view rest = folder == "/" ? path : path.substr(folder.size());
    // Only "/" moved from "/" gets here. Kept, its slash would turn "/x" into "/x/".
    if (rest == "/") {
        rest = {};
    }
    // With "/" as the target, the slash that starts the rest is enough; adding both would give
    // "//c".
    std::string out(to == "/" && !rest.empty() ? std::string_view() : to);
    out += rest;
    return out.empty() ? std::string("/") : out;
}

namespace {

// Splits at spaces, where a run of them yields no empty field. The views point into `line`, so its
// text must outlive them.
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
    // major:minor, root, mount point, options, optional fields up to "-", then the file
    // system's type, its source and its own options.
    MountTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto parts = fields(text.substr(start, end - start));
        // Moved on before any check, so that a skipped line cannot be read again forever.
        start = end + 1;
        if (parts.size() < 5 || parts[2].find(':') == std::string_view::npos) {
            continue;
        }
        Mount mount;
        auto [last, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), mount.id);
        // The number must fill the whole field: "36x" or one too large for 64 bits drops the line.
        if (error != std::errc() || last != parts[0].data() + parts[0].size()) {
            continue;
        }
        mount.device = std::string(parts[2]);
        if (!decodePath(parts[3], mount.root) || !decodePath(parts[4], mount.point)) {
            continue;
        }
        // The lookups match points character by character, so a trailing slash would hide a mount.
        // A lone "/" is kept.
        for (std::string* path : {&mount.root, &mount.point}) {
            while (path->size() > 1 && path->back() == '/') {
                path->pop_back();
            }
        }
        // The number of optional fields varies, so the type is found by the "-" before it and not
        // by position.
        for (std::size_t i = 5; i < parts.size(); ++i) {
            if (parts[i] != "-") {
                continue;
            }
            if (i + 1 < parts.size()) {
                // The result is ignored on purpose: a type like "ext4" has no leading slash and
                // gives false, yet its decoded text is already in mount.type.
                decodePath(parts[i + 1], mount.type);
            }
            break;
        }
        table.mounts_.push_back(std::move(mount));
    }
    table.index();
    return table;
}

void MountTable::index() {
    byId_.clear();
    sortedByPoint_.clear();
    longestPoint_ = 0;
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        const Mount& mount = mounts_[i];
        // If a number is listed twice, the later mount wins.
        byId_[mount.id] = i;
        sortedByPoint_.push_back(i);
        longestPoint_ = std::max(longestPoint_, mount.point.size());
    }
    // Stability matters: mounts at one point keep their listed order, and holding() takes the last
    // of them.
    std::stable_sort(sortedByPoint_.begin(), sortedByPoint_.end(),
                     [&](std::size_t a, std::size_t b) { return mounts_[a].point < mounts_[b].point; });
}

const MountTable::Mount* MountTable::withId(std::uint64_t id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &mounts_[found->second];
}

std::vector<const MountTable::Mount*> MountTable::beneath(std::string_view folder) const {
    std::vector<const Mount*> out;
    // The slash keeps siblings out: "/mnt-a" does not start with "/mnt/". Points that share the
    // prefix stand next to each other in the sorted order, so one search and a short walk find
    // them all.
    const std::string prefix = folder == "/" ? std::string("/") : std::string(folder) + "/";
    auto at = std::lower_bound(sortedByPoint_.begin(), sortedByPoint_.end(), prefix,
                               [&](std::size_t index, const std::string& text) { return mounts_[index].point < text; });
    for (; at != sortedByPoint_.end() && std::string_view(mounts_[*at].point).starts_with(prefix); ++at) {
        // Only the mount at "/" can equal the prefix, when `folder` is "/" itself.
        if (mounts_[*at].point.size() > prefix.size()) {
            out.push_back(&mounts_[*at]);
        }
    }
    return out;
}

const MountTable::Mount* MountTable::holding(std::string_view path) const {
    if (path.empty() || path.front() != '/') {
        return nullptr;
    }
    // The folders holding the path, longest first, as far as any point is long.
    std::size_t end = std::min(path.size(), longestPoint_);
    // The cut may fall inside a name. With "/home/user/x" and a longest point of 7, position 7 is
    // the "s" of "user", so the end goes back to 5 and the first candidate is "/home".
    if (end < path.size() && path[end] != '/') {
        end = path.rfind('/', end);
    }
    while (true) {
        const std::string_view candidate = end == 0 ? std::string_view("/") : path.substr(0, end);
        auto range = std::equal_range(sortedByPoint_.begin(), sortedByPoint_.end(), candidate,
                                      [&](const auto& a, const auto& b) {
                                          // equal_range calls this with the position on either
                                          // side, so the argument's type tells which one has to be
                                          // looked up in mounts_.
                                          if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::size_t>) {
                                              return std::string_view(mounts_[a].point) < b;
                                          } else {
                                              return a < std::string_view(mounts_[b].point);
                                          }
                                      });
        if (range.first != range.second) {
            // The last one listed at this point, thanks to the stable sort.
            return &mounts_[*(range.second - 1)];
        }
        // "/" was the last candidate; an empty table ends here too.
        if (end == 0) {
            return nullptr;
        }
        end = path.rfind('/', end - 1);
    }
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

} // namespace korvanta::agent
