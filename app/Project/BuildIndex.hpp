#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include "core/Build/BuildEntry.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

// The layered builds of one icon as the detail view shows them: read off the GUI thread from the
// icon's build folders, re-read when asked (reads asked for during a read become one more read),
// and re-read on a period while one of its builds runs in a live process. GUI thread only.
class BuildIndex : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ keyText CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // One map per build: direction, folder, running, hero (a path, empty when none), package.
    Q_PROPERTY(QVariantList builds READ buildList NOTIFY buildsChanged)
    // Whether one of the builds runs.
    Q_PROPERTY(bool running READ running NOTIFY buildsChanged)
    // Direction -> rendition name -> image path.
    Q_PROPERTY(QVariantMap renders READ renderMap NOTIFY rendersChanged)

public:
    struct Timing {
        // The pause between reads while a build runs.
        std::chrono::milliseconds follow{5000};
    };

    // Direction -> rendition name -> the image on disk.
    using Renders = std::map<std::string, std::map<std::string, BuildEntry::File>>;

    // Starts the first read at once.
    BuildIndex(std::shared_ptr<ProjectStore> store, std::string set, std::string slug, Timing timing,
               QObject* parent = nullptr);
    BuildIndex(std::shared_ptr<ProjectStore> store, std::string set, std::string slug);
    ~BuildIndex() override;

    const std::string& set() const { return set_; }
    const std::string& slug() const { return slug_; }
    // The icon's key: set id, "/", slug.
    std::string key() const { return set_ + "/" + slug_; }

    const std::vector<BuildEntry>& builds() const { return builds_; }
    const Renders& renders() const { return renders_; }
    bool loaded() const { return loaded_; }
    bool running() const;

    // Asks for a fresh read.
    void reload();
    // For good: no more reads, and a read under way is dropped when it lands.
    void close();
    bool isClosed() const { return closed_; }
    bool reading() const { return reading_; }
    // Whether the periodic re-read runs (a build runs).
    bool following() const { return poll_.isActive(); }
    // Reads started so far (for tests and diagnostics).
    std::uint64_t readsStarted() const { return readsStarted_; }

    // The rendered appearance images of one build that exist on disk. Paths the build record
    // names are taken only when they stay inside the build folder.
    static std::map<std::string, BuildEntry::File> renders(const BuildEntry& entry);
    // Whether renders the build's record names are no longer on disk (`onDisk`, as `renders`
    // found them): pruned, or removed by hand.
    static bool rendersGone(const BuildEntry& entry, const std::map<std::string, BuildEntry::File>& onDisk);

signals:
    void buildsChanged();
    void rendersChanged();
    void loadedChanged();

private:
    void follow();
    QString keyText() const { return QString::fromStdString(key()); }
    QVariantList buildList() const;
    QVariantMap renderMap() const;

    std::shared_ptr<ProjectStore> store_;
    const std::string set_;
    const std::string slug_;
    std::vector<BuildEntry> builds_;
    Renders renders_;
    bool loaded_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
    bool closed_ = false;
    std::uint64_t readsStarted_ = 0;
    QTimer poll_;
};

} // namespace korvanta::app
