#include "agent/Permissions/PhysicalPath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/Permissions/PathText.hpp"

namespace korvanta::agent {

// In a namespace of its own rather than an unnamed one: the cache keeps these in its folders.
namespace walking {

// The same limit the kernel applies to one lookup.
constexpr int maxLinks = 40;

// A run of folder names looked up in one call: at most this many bytes (well under the longest
// path one call takes), and only worth a call from this many names on.
constexpr std::size_t runBytes = 3500;
constexpr std::size_t shortestRun = 3;

// The components still to walk, the next one last: a link's target is pushed in front of the
// rest without copying it.
void pushComponents(std::vector<std::string>& pending, std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t slash = text.rfind('/', end - 1);
        std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start) {
            pending.emplace_back(text.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        end = slash;
    }
}

std::string joined(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string out;
    for (const auto& part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

std::optional<std::string> linkTarget(int folder, const std::string& name) {
    std::string buffer(256, '\0');
    while (true) {
        ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Opens a relative run of names below `folder` in one call that refuses every link. A negative
// result when any name is missing, a link or no folder, or when the system has no such call
// (then `available` turns false); the caller walks the run name by name, which decides each case.
int openRun(int folder, const std::string& run, bool& available) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // On one file system: where a run would cross into another, its names are walked one by
    // one, so that the process file system is seen when the walk enters it.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    long fd = ::syscall(SYS_openat2, folder, run.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
        available = false;  // an older kernel, or a filter that refuses the call
    }
    return static_cast<int>(fd);
}

// The components walked so far lie in the process file system as the system is laid out: /proc,
// and /dev/fd, /dev/stdin, /dev/stdout, /dev/stderr, which are links into it (checked by name,
// whatever is mounted there).
bool namesProcessFiles(const std::vector<std::string>& parts) {
    return !parts.empty() && PathText::namesProcessFiles(parts[0], parts.size() >= 2 ? parts[1] : std::string());
}

// Which file systems met on one walk are the process file system (wherever it is mounted), by
// device: a lookup crosses into another file system rarely, so its type is asked only then.
class FileSystems {
public:
    // Whether the file `name` in `folder`, found on `device`, lies in the process file system.
    bool isProcess(int folder, const std::string& name, dev_t device) {
        for (const auto& [known, process] : seen_) {
            if (known == device) {
                return process;
            }
        }
        bool process = true;  // a file system whose type cannot be asked is not trusted
        int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct statfs info {};
            if (::fstatfs(fd, &info) == 0) {
                process = info.f_type == PROC_SUPER_MAGIC;
            }
            ::close(fd);
        }
        seen_.emplace_back(device, process);
        return process;
    }

private:
    std::vector<std::pair<dev_t, bool>> seen_;
};

// The folder reached so far, held open so that each step looks up one name in it: the walk
// costs the same for every component however deep it lies. It may stand on a folder another
// cursor holds open (a walk going on from where a cached one ended), which it leaves open.
class Cursor {
public:
    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    Cursor(Cursor&& other) noexcept : fd_(std::exchange(other.fd_, -1)), own_(other.own_) {}
    Cursor& operator=(Cursor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
            own_ = other.own_;
        }
        return *this;
    }
    ~Cursor() { close(); }

    bool openRoot() { return replace(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }
    bool descend(const std::string& name) {
        return replace(::openat(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    bool ascend() { return replace(::openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)); }
    // Takes over an open folder.
    bool adopt(int fd) { return replace(fd); }
    // Stands on the folder `other` holds, for as long as `other` stays open.
    void borrow(const Cursor& other) {
        close();
        fd_ = other.fd_;
        own_ = false;
    }
    int fd() const { return fd_; }

private:
    bool replace(int fd) {
        if (fd < 0) {
            return false;
        }
        close();
        fd_ = fd;
        own_ = true;
        return true;
    }
    void close() {
        if (fd_ >= 0 && own_) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int fd_ = -1;
    bool own_ = true;
};

// Where a walk stands: the components resolved so far and the folder they lead to, held open.
struct WalkState {
    std::vector<std::string> parts;  // resolved so far
    Cursor folder;                   // the folder `parts` names, while it exists
    dev_t device = 0;                // the file system of the last name looked up
    bool missing = false;            // a component on the way does not exist
    std::size_t existing = 0;        // how many of `parts` exist, once one is missing
    int links = 0;
    struct stat info {};
    bool haveInfo = false;           // `info` describes the last resolved component
    bool atFolder = true;            // `folder` is the last resolved component
    bool runs = true;                // the system looks up a run of names in one call
    std::size_t alone = 0;           // names to walk one at a time before trying a run again

    bool start() {
        struct stat top {};
        if (!folder.openRoot() || ::fstat(folder.fd(), &top) != 0) {
            return false;
        }
        device = top.st_dev;
        return true;
    }

    // Goes on from where `other` stands, on the folder `other` holds (which must stay open).
    void copy(const WalkState& other) {
        parts = other.parts;
        device = other.device;
        missing = other.missing;
        existing = other.existing;
        links = other.links;
        info = other.info;
        haveInfo = other.haveInfo;
        atFolder = other.atFolder;
        runs = other.runs;
        alone = other.alone;
        folder.borrow(other.folder);
    }
};

enum class Step { walked, none, processFiles };

// Walks the components of `pending` (the next one last) on from where `state` stands.
Step advance(WalkState& state, std::vector<std::string>& pending, FileSystems& systems) {
    auto& [parts, folder, device, missing, existing, links, info, haveInfo, atFolder, runs, alone] = state;
    while (!pending.empty()) {
        // A deep path of plain folders costs one call per run of names instead of three calls
        // per name. The run stops before the last name, which is walked alone; a run that fails
        // is walked name by name, so each name is tried in a run once at most.
        if (runs && !missing && alone == 0 && atFolder) {
            std::string run;
            std::size_t count = 0;
            for (auto it = pending.rbegin(); it + 1 < pending.rend(); ++it) {
                if (*it == "." || *it == ".." || run.size() + it->size() + 1 > runBytes) {
                    break;
                }
                run += (count == 0 ? "" : "/") + *it;
                ++count;
            }
            if (count >= shortestRun) {
                if (folder.adopt(openRun(folder.fd(), run, runs))) {
                    for (std::size_t i = 0; i < count; ++i) {
                        parts.push_back(std::move(pending.back()));
                        pending.pop_back();
                        if (parts.size() <= 2 && namesProcessFiles(parts)) {
                            return Step::processFiles;
                        }
                    }
                    haveInfo = false;
                    continue;
                }
                alone = count;
            }
        }
        if (alone > 0) {
            --alone;
        }
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") {
            continue;
        }
        if (haveInfo && !S_ISDIR(info.st_mode)) {
            return Step::none;  // a file or device used as a folder
        }
        if (name == "..") {
            if (missing) {
                // Only a folder made on the way could be left again; it is no link.
                parts.pop_back();
                missing = parts.size() > existing;
                continue;
            }
            if (!atFolder) {
                // The last component is a real folder inside `folder`: its parent is `folder`.
                parts.pop_back();
            } else if (!parts.empty()) {
                parts.pop_back();
                if (!folder.ascend()) {
                    return Step::none;
                }
            }
            atFolder = true;
            haveInfo = false;
            continue;
        }
        if (missing) {
            parts.push_back(std::move(name));
            if (parts.size() <= 2 && namesProcessFiles(parts)) {
                return Step::processFiles;
            }
            continue;
        }
        if (!atFolder) {
            // The last component was a folder: step into it before looking up the next name.
            if (!folder.descend(parts.back())) {
                return Step::none;
            }
            atFolder = true;
        }
        if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return Step::none;
            }
            missing = true;
            existing = parts.size();
            haveInfo = false;
            parts.push_back(std::move(name));
            if (parts.size() <= 2 && namesProcessFiles(parts)) {
                return Step::processFiles;
            }
            continue;
        }
        if (info.st_dev != device) {
            if (systems.isProcess(folder.fd(), name, info.st_dev)) {
                return Step::processFiles;
            }
            device = info.st_dev;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > maxLinks) {
                return Step::none;
            }
            auto target = linkTarget(folder.fd(), name);
            if (!target || target->empty()) {
                return Step::none;
            }
            if (target->front() == '/') {
                parts.clear();
                if (!folder.openRoot()) {
                    return Step::none;
                }
            }
            pushComponents(pending, *target);
            haveInfo = false;
            continue;
        }
        parts.push_back(std::move(name));
        if (parts.size() <= 2 && namesProcessFiles(parts)) {
            return Step::processFiles;
        }
        haveInfo = true;
        atFolder = false;
    }
    return Step::walked;
}

// The mount the file `name` in `folder` (the folder itself for "") is reached through; 0 when
// the system does not tell.
unsigned long long mountOf(int folder, const std::string& name) {
    struct statx info {};
    const int flags = name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(folder, name.c_str(), flags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) != 0 ||
        (info.stx_mask & STATX_MNT_ID) == 0) {
        return 0;
    }
    return info.stx_mnt_id;
}

PhysicalPath::Walk outcome(Step step, WalkState& state, bool withMount) {
    PhysicalPath::Walk walk;
    if (step == Step::processFiles) {
        walk.throughProcessFiles = true;
        return walk;
    }
    if (step == Step::none) {
        return walk;
    }
    PhysicalPath out;
    out.path = joined(state.parts);
    if (state.missing) {
        // The folder the first missing name was looked up in.
        out.mountId = withMount ? mountOf(state.folder.fd(), "") : 0;
        walk.path = std::move(out);
        return walk;
    }
    if (!state.haveInfo && ::fstat(state.folder.fd(), &state.info) != 0) {
        return walk;
    }
    out.exists = true;
    out.isRegularFile = S_ISREG(state.info.st_mode);
    out.isDirectory = S_ISDIR(state.info.st_mode);
    out.linkCount = static_cast<unsigned long>(state.info.st_nlink);
    out.mode = static_cast<unsigned int>(state.info.st_mode);
    out.device = static_cast<unsigned long long>(state.info.st_dev);
    out.inode = static_cast<unsigned long long>(state.info.st_ino);
    if (withMount) {
        out.mountId = mountOf(state.folder.fd(), state.haveInfo && !state.atFolder ? state.parts.back() : std::string());
    }
    walk.path = std::move(out);
    return walk;
}

} // namespace walking

using namespace walking;

// Each folder walked (as the text before a path's last "/"), with where its walk ended; and the
// start of every walk, the root folder.
class PhysicalPath::Cache::Folders {
public:
    struct Entry {
        Step step = Step::walked;
        WalkState state;
    };
    // Every entry holds a folder open: a judgement never keeps more than this many.
    static constexpr std::size_t limit = 64;
    // How many folders up a walk looks for one already walked.
    static constexpr int ancestors = 3;

    std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
    FileSystems systems;
    std::optional<WalkState> root;
};

PhysicalPath::Cache::Cache() : folders_(std::make_unique<Folders>()) {}
PhysicalPath::Cache::~Cache() = default;

std::optional<PhysicalPath> PhysicalPath::resolve(std::string_view absolute) { return walk(absolute).path; }

PhysicalPath::Walk PhysicalPath::walk(std::string_view absolute, Cache* cache) {
    if (absolute.empty() || absolute.front() != '/' || absolute.find('\0') != std::string_view::npos) {
        return Walk{};
    }
    std::vector<std::string> pending;
    if (cache == nullptr) {
        WalkState state;
        FileSystems systems;
        if (!state.start()) {
            return Walk{};
        }
        pushComponents(pending, absolute);
        return outcome(advance(state, pending, systems), state, true);
    }
    // The folder part is walked once for every path in it, and the last name from where it
    // ended; a folder not walked yet goes on from the nearest folder above it that was (or from
    // the root). Walking a path in parts one after the other looks up the same names in the same
    // order as walking it whole.
    using Folders = Cache::Folders;
    auto& folders = *cache->folders_;
    if (!folders.root) {
        folders.root.emplace();
        if (!folders.root->start()) {
            folders.root.reset();
            return Walk{};
        }
    }
    const std::size_t last = absolute.rfind('/');
    const std::string folderText(absolute.substr(0, last));
    Folders::Entry fresh;
    Folders::Entry* entry = nullptr;
    if (auto found = folders.entries.find(folderText); found != folders.entries.end()) {
        entry = found->second.get();
    } else {
        const Folders::Entry* above = nullptr;
        std::size_t from = 0;
        std::size_t cut = folderText.size();
        for (int level = 0; level < Folders::ancestors && cut > 0 && cut != std::string::npos; ++level) {
            cut = folderText.rfind('/', cut - 1);
            if (cut == std::string::npos || cut == 0) {
                break;
            }
            if (auto found = folders.entries.find(folderText.substr(0, cut)); found != folders.entries.end()) {
                above = found->second.get();
                from = cut;
                break;
            }
        }
        if (above != nullptr && above->step != Step::walked) {
            fresh.step = above->step;
        } else {
            fresh.state.copy(above != nullptr ? above->state : *folders.root);
            pushComponents(pending, std::string_view(folderText).substr(from));
            fresh.step = advance(fresh.state, pending, folders.systems);
        }
        if (folders.entries.size() < Folders::limit) {
            auto stored = std::make_unique<Folders::Entry>(std::move(fresh));
            entry = stored.get();
            folders.entries.emplace(folderText, std::move(stored));
        } else {
            entry = &fresh;
        }
    }
    if (entry->step != Step::walked) {
        return outcome(entry->step, entry->state, false);
    }
    WalkState state;
    if (entry == &fresh) {
        state = std::move(fresh.state);
    } else {
        state.copy(entry->state);
    }
    pushComponents(pending, absolute.substr(last + 1));
    return outcome(advance(state, pending, folders.systems), state, cache->mounts);
}

} // namespace korvanta::agent
