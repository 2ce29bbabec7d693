#pragma once

#include <filesystem>
#include <memory>

#include <QObject>

namespace korvanta {
class FolderWatcher;
}

namespace korvanta::app {

// Follows one file while a page shows it (image.json, or the key file): tells `changed` when the
// file is written, made, replaced or removed (a hand edit, or korvanta's). Its folder is watched, so an editor's save by
// rename and a folder made later are seen too. GUI thread only; the watch ends with the object.
class ImageSettingsFollower : public QObject {
    Q_OBJECT

public:
    explicit ImageSettingsFollower(QObject* parent = nullptr);
    ~ImageSettingsFollower() override;

    // Follows this file from now on; the same file again changes nothing.
    void follow(const std::filesystem::path& file);
    const std::filesystem::path& file() const { return file_; }

signals:
    void changed();

private:
    std::filesystem::path file_;
    std::unique_ptr<FolderWatcher> watcher_;
};

} // namespace korvanta::app
