#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/Base/FolderWatcher.hpp"

namespace korvanta::app {

// Tells its owner which entries directly inside one folder were created, written, renamed or
// removed, by their file names. One inotify watch on the folder, served by the watcher's own
// thread: start() and stop() only queue their work there and return at once, a stop queued after
// a start is carried out after it, and the handler is called on that thread (never on the GUI
// thread), with one set of distinct names per batch. The first change after a quiet spell is
// reported at once; after a report, further changes are gathered for `latency` and reported
// together. A folder that does not exist yet (or is removed) is waited for: once it is there,
// every entry it holds is reported. Reads no file itself. A one-level FolderWatcher.
class TranscriptWatcher {
public:
    using Handler = std::function<void(std::set<std::string> names)>;

    static constexpr std::chrono::milliseconds latency{300};

    // Starts nothing.
    TranscriptWatcher(std::filesystem::path folder, Handler handler);
    // Ends the watch and waits for the watcher's thread, so the handler is not called afterwards.
    ~TranscriptWatcher();
    TranscriptWatcher(const TranscriptWatcher&) = delete;
    TranscriptWatcher& operator=(const TranscriptWatcher&) = delete;

    // Watches from now on; a second start while watching changes nothing. A watch that cannot be
    // set up leaves the watcher silent, and a later start() tries again.
    void start();
    // Ends the watch; changes made while stopped are never reported.
    void stop();

    const std::filesystem::path& folder() const { return folder_; }

private:
    const std::filesystem::path folder_;
    FolderWatcher watcher_;
};

} // namespace korvanta::app
