#include "app/Project/ProjectWatcher.hpp"

#include "core/Base/FolderWatcher.hpp"

namespace fs = std::filesystem;

namespace korvanta::app {

ProjectWatcher::ProjectWatcher(const fs::path& stateRoot, Handler handler) : rootPath_(FolderWatcher::resolvedPath(stateRoot)) {
    watcher_ = std::make_unique<FolderWatcher>(rootPath_, depth, latency,
                                               [handler = std::move(handler)](FolderWatcher::Batch batch) {
                                                   ProjectChanges changes = classify(batch.paths, batch.everything);
                                                   if (!changes.empty()) {
                                                       handler(std::move(changes));
                                                   }
                                               });
}

ProjectWatcher::~ProjectWatcher() { stop(); }

void ProjectWatcher::start() {
    if (started_) {
        return;
    }
    started_ = true;
    watcher_->start();
    // Watching has begun when start returns, so nothing written afterwards is missed.
    watcher_->sync();
}

void ProjectWatcher::stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    watcher_->stop();
    watcher_->sync();
}

ProjectChanges ProjectWatcher::classify(const std::set<std::string>& paths, bool everything) {
    ProjectChanges changes;
    changes.everything = everything;
    for (const auto& path : paths) {
        changes.add(path);
    }
    return changes;
}

} // namespace korvanta::app
