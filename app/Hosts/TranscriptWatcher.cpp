#include "app/Hosts/TranscriptWatcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korvanta::app {

namespace {

using Clock = std::chrono::steady_clock;

// What counts as a change of an entry of the folder, and what ends the watch of the folder itself.
constexpr std::uint32_t folderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// An ancestor of a folder that is not there yet is watched for new entries and for its own end.
constexpr std::uint32_t ancestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder's path with symbolic links resolved; its standardized absolute path when it cannot
// be resolved (it does not exist yet).
std::string resolved(const fs::path& folder) {
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        std::string path(real);
        std::free(real);
        return path;
    }
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    return (error ? folder : absolute).lexically_normal().string();
}

// The inotify watch of one folder while the watcher runs.
class Watch {
public:
    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { end(); }

    int descriptor() const { return fd_; }
    bool hasPending() const { return !pending_.empty(); }

    void begin(const fs::path& folder) {
        if (fd_ >= 0) {
            return;
        }
        folderPath_ = resolved(folder);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            return;
        }
        arm(false);
    }

    void end() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
        folderWatch_ = -1;
        ancestorWatch_ = -1;
        pending_.clear();
    }

    // Takes every event waiting on the descriptor.
    void read() {
        alignas(inotify_event) char buffer[64 * 1024];
        bool rearm = false;
        while (fd_ >= 0) {
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    // Events were lost: every entry counts as changed.
                    addEntries();
                } else if (event->wd == folderWatch_ && folderWatch_ >= 0) {
                    if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                        if ((event->mask & IN_MOVE_SELF) != 0) {
                            // The watch would follow the folder to its new place.
                            ::inotify_rm_watch(fd_, folderWatch_);
                        }
                        folderWatch_ = -1;
                        rearm = true;
                    } else if (event->len > 0 && event->name[0] != '\0') {
                        pending_.insert(std::string(event->name));
                    }
                } else if (event->wd == ancestorWatch_ && ancestorWatch_ >= 0) {
                    if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                        if ((event->mask & IN_MOVE_SELF) != 0) {
                            ::inotify_rm_watch(fd_, ancestorWatch_);
                        }
                        ancestorWatch_ = -1;
                    }
                    rearm = true;
                }
            }
        }
        if (rearm && folderWatch_ < 0) {
            arm(true);
        }
    }

    // The names gathered since the last report.
    std::set<std::string> take() { return std::exchange(pending_, {}); }

private:
    // Watches the folder, or, while it is not there, its nearest existing ancestor. `appeared`:
    // the folder was missing before, so what it holds now is new.
    void arm(bool appeared) {
        // Each pass either watches the folder or finds a deeper ancestor, so the path's depth
        // bounds the passes.
        for (int pass = 0; pass < 256 && fd_ >= 0; ++pass) {
            int folderWatch = ::inotify_add_watch(fd_, folderPath_.c_str(), folderMask);
            if (folderWatch >= 0) {
                folderWatch_ = folderWatch;
                dropAncestor();
                if (appeared) {
                    addEntries();
                }
                return;
            }
            if (errno != ENOENT) {
                // Not a folder, or not readable: nothing to watch.
                dropAncestor();
                return;
            }
            appeared = true;
            fs::path ancestor = fs::path(folderPath_).parent_path();
            int ancestorWatch = -1;
            while (true) {
                ancestorWatch = ::inotify_add_watch(fd_, ancestor.c_str(), ancestorMask);
                if (ancestorWatch >= 0 || errno != ENOENT || ancestor == ancestor.parent_path()) {
                    break;
                }
                ancestor = ancestor.parent_path();
            }
            if (ancestorWatch < 0) {
                dropAncestor();
                return;
            }
            if (ancestorWatch_ >= 0 && ancestorWatch_ != ancestorWatch) {
                ::inotify_rm_watch(fd_, ancestorWatch_);
            }
            ancestorWatch_ = ancestorWatch;
            // The next folder on the way may have been made before the ancestor's watch began.
            fs::path rest = fs::path(folderPath_).lexically_relative(ancestor);
            if (rest.empty() || rest.begin() == rest.end()) {
                return;
            }
            std::error_code error;
            if (!fs::exists(ancestor / *rest.begin(), error)) {
                return;
            }
        }
    }

    void dropAncestor() {
        if (ancestorWatch_ >= 0) {
            ::inotify_rm_watch(fd_, ancestorWatch_);
            ancestorWatch_ = -1;
        }
    }

    void addEntries() {
        std::error_code error;
        fs::directory_iterator it(folderPath_, error);
        for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
            pending_.insert(it->path().filename().string());
        }
    }

    int fd_ = -1;
    int folderWatch_ = -1;
    int ancestorWatch_ = -1;
    std::string folderPath_;
    std::set<std::string> pending_;
};

} // namespace

TranscriptWatcher::TranscriptWatcher(fs::path folder, Handler handler)
    : folder_(std::move(folder)), handler_(std::move(handler)) {}

TranscriptWatcher::~TranscriptWatcher() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
    }
    post(Command::quit);
    thread_.join();
    ::close(wake_);
}

void TranscriptWatcher::start() { post(Command::start); }

void TranscriptWatcher::stop() { post(Command::stop); }

void TranscriptWatcher::post(Command command) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        // The thread begins with the first start; before it there is nothing to end.
        if (command != Command::start) {
            return;
        }
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) {
            return;
        }
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            ::close(wake_);
            wake_ = -1;
            return;
        }
    }
    commands_.push_back(command);
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void TranscriptWatcher::run() {
    Watch watch;
    std::optional<Clock::time_point> lastReport;
    while (true) {
        int timeout = -1;
        if (watch.hasPending() && lastReport) {
            auto due = *lastReport + latency - Clock::now();
            auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(due).count();
            timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(milliseconds, INT_MAX)));
        }
        pollfd fds[2] = {{wake_, POLLIN, 0}, {watch.descriptor(), POLLIN, 0}};
        int ready = ::poll(fds, watch.descriptor() >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // Events first, then the queued commands: a stop drops whatever was read before it.
        if (watch.descriptor() >= 0) {
            watch.read();
        }
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = ::read(wake_, &count, sizeof count);
            commands.swap(commands_);
        }
        for (Command command : commands) {
            switch (command) {
            case Command::start:
                watch.begin(folder_);
                break;
            case Command::stop:
                watch.end();
                break;
            case Command::quit:
                return;
            }
        }
        if (watch.hasPending() && (!lastReport || Clock::now() >= *lastReport + latency)) {
            lastReport = Clock::now();
            try {
                handler_(watch.take());
            } catch (...) {
                // The owner's handler must not end the watcher's thread.
            }
        }
    }
}

} // namespace korvanta::app
