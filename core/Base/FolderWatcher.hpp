#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace korvanta {

// Tells its owner which paths inside a folder tree were created, written, renamed or removed,
// relative to the folder ("sets/set-001/set.json"), in batches. inotify watches on the folder and,
// down to `depth` levels, on every folder inside it (folders made later are watched as they appear,
// and what they already hold is reported); symbolic links inside are never followed. The watcher's
// own thread serves the watches: start() and stop() only queue their work there and return at once,
// a stop queued after a start is carried out after it, and the handler is called on that thread
// with one batch at a time. The first change after a quiet spell is reported at once; after a
// report, further changes are gathered for `latency` and reported together.
//
// A batch is marked `everything` when events were lost (the kernel queue overflowed) or the folder
// itself was removed, moved away or made again: the owner must then look at the whole tree. A
// folder that does not exist yet (or is removed) is waited for; once it is there, a batch marked
// `everything` lists the entries directly inside it.
class FolderWatcher {
public:
    struct Batch {
        std::set<std::string> paths;
        bool everything = false;

        bool empty() const { return paths.empty() && !everything; }
        bool operator==(const Batch&) const = default;
    };
    using Handler = std::function<void(Batch batch)>;

    // Starts nothing. `depth` 0 watches the folder's own entries only.
    FolderWatcher(std::filesystem::path folder, int depth, std::chrono::milliseconds latency, Handler handler);
    // Ends the watch and waits for the watcher's thread, so the handler is not called afterwards.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches from now on; a second start while watching changes nothing. A watch that cannot be
    // set up leaves the watcher silent, and a later start() tries again.
    void start();
    // Ends the watch; changes made while stopped are never reported.
    void stop();
    // Returns once every command queued before it has been carried out and a handler call in
    // progress has returned. Must not be called from the handler.
    void sync();

    const std::filesystem::path& folder() const { return folder_; }
    // The folder's path with symbolic links resolved; its standardized absolute path when it cannot
    // be resolved (it does not exist yet).
    static std::string resolvedPath(const std::filesystem::path& folder);

    // At most this many folders are watched; deeper or further folders go unwatched.
    static constexpr std::size_t maxWatches = 8192;

private:
    enum class Command { start, stop, sync, quit };
    void post(Command command);
    void run();

    const std::filesystem::path folder_;
    const int depth_;
    const std::chrono::milliseconds latency_;
    const Handler handler_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::deque<Command> commands_;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    std::thread thread_;
    int wake_ = -1;
};

} // namespace korvanta
