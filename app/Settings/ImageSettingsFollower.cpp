/*
 * Watches the folder of one file and emits `changed` through AgentIO::deliver for each batch that
 * names the file or is marked `everything`.
 */
#include "app/Settings/ImageSettingsFollower.hpp"

#include <chrono>

#include <QPointer>

#include "app/Hosts/AgentIO.hpp"
#include "core/Base/FolderWatcher.hpp"

namespace korvanta::app {

ImageSettingsFollower::ImageSettingsFollower(QObject* parent) : QObject(parent) {}

ImageSettingsFollower::~ImageSettingsFollower() = default;

void ImageSettingsFollower::follow(const std::filesystem::path& file) {
    // An empty path leaves the current watch running instead of ending it.
    if (file == file_ || file.empty()) {
        return;
    }
    file_ = file;
    watcher_.reset();
    QPointer<QObject> self(this);
    const std::string name = file.filename().string();
    watcher_ = std::make_unique<FolderWatcher>(
        file.parent_path(), 0, std::chrono::milliseconds(100), [self, name](FolderWatcher::Batch batch) {
            // Paths are matched by bare file name: when image.json is followed, a batch holding
            // only notes.txt is dropped.
            if (!batch.everything && !batch.paths.contains(name)) {
                return;
            }
            AgentIO::deliver(self, [self] {
                // The follower may be gone by the time this runs; the cast of a cleared pointer
                // then gives null and nothing is emitted.
                if (auto* follower = qobject_cast<ImageSettingsFollower*>(self.data())) {
                    emit follower->changed();
                }
            });
        });
    watcher_->start();
    watcher_->sync();
}

} // namespace korvanta::app
