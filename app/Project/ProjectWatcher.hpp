#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Project/ProjectChanges.hpp"

namespace korvanta {
class FolderWatcher;
}

namespace korvanta::app {

// Follows a project's state folder and turns each delivery of file-system events into one
// ProjectChanges batch. The handler runs on the watcher's own thread, once per non-empty batch,
// and must not touch GUI state directly. Lost events, and a state folder that was removed,
// moved, made again or replaced, give an `everything` batch.
class ProjectWatcher {
public:
    using Handler = std::function<void(ProjectChanges changes)>;

    static constexpr std::chrono::milliseconds latency{300};
    // Folder levels below the state folder that are watched: sets/<id>/<slug>/builds/<direction>.
    static constexpr int depth = 5;

    // Starts nothing. `rootPath` is the state folder with symbolic links resolved (its standardized
    // path when it cannot be resolved).
    ProjectWatcher(const std::filesystem::path& stateRoot, Handler handler);
    ~ProjectWatcher();
    ProjectWatcher(const ProjectWatcher&) = delete;
    ProjectWatcher& operator=(const ProjectWatcher&) = delete;

    const std::string& rootPath() const { return rootPath_; }
    // Starts watching and returns once the watches are set up; a second start changes nothing.
    void start();
    // Stops watching and returns once a handler call in progress has returned. Never call it from
    // the handler.
    void stop();
    bool started() const { return started_; }

    // The batch for one delivery of changed paths (relative to the state folder).
    static ProjectChanges classify(const std::set<std::string>& paths, bool everything);

private:
    std::string rootPath_;
    std::unique_ptr<FolderWatcher> watcher_;
    bool started_ = false;
};

} // namespace korvanta::app
