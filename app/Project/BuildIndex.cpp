/*
 * Reads one icon's builds and their rendered images from the store and publishes them to QML. Each
 * read goes through AgentIO::run, and its result replaces the held lists and signals only what
 * differs. While some build is running, a timer repeats the read; once none is, the timer stops
 * and only an outside call to reload() reads again. After close() nothing is read or published any
 * more.
 */
#include "app/Project/BuildIndex.hpp"

#include <algorithm>
#include <utility>

#include "app/Base/Perf.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "core/Base/FileStamp.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// A path a build record names, taken only when it is relative and stays inside the folder.
bool staysInside(const std::string& relative) {
    // A std::string can hold a null character, but a system path ends there, so the path checked
    // and the path opened could differ.
    if (relative.empty() || relative.find('\0') != std::string::npos) {
        return false;
    }
    fs::path path(relative);
    // On Windows "C:file" is not absolute yet names a drive, hence the second test.
    if (path.is_absolute() || path.has_root_name()) {
        return false;
    }
    // Compares whole path parts: "a/../b.png" is refused, while "a..b.png" is accepted.
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

} // namespace

BuildIndex::BuildIndex(std::shared_ptr<ProjectStore> store, std::string set, std::string slug, Timing timing,
                       QObject* parent)
    : QObject(parent), store_(std::move(store)), set_(std::move(set)), slug_(std::move(slug)) {
    poll_.setInterval(static_cast<int>(timing.follow.count()));
    connect(&poll_, &QTimer::timeout, this, [this] {
        Perf::tick(Perf::Tick::builds);
        reload();
    });
    reload();
}

BuildIndex::BuildIndex(std::shared_ptr<ProjectStore> store, std::string set, std::string slug)
    : BuildIndex(std::move(store), std::move(set), std::move(slug), Timing()) {}

BuildIndex::~BuildIndex() { close(); }

// At most one read runs at a time. Calls during a read only set readAgain_, so five of them lead
// to one further read, which sees the latest state.
void BuildIndex::reload() {
    if (closed_) {
        return;
    }
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    ++readsStarted_;
    auto sign = Perf::begin("buildIndexRead");
    struct Read {
        std::vector<BuildEntry> entries;
        Renders renders;
    };
    AgentIO::run(
        this,
        [store = store_, set = set_, slug = slug_]() {
            Read read;
            read.entries = store->readBuilds(set, slug);
            for (const auto& entry : read.entries) {
                read.renders[entry.direction] = renders(entry);
            }
            return read;
        },
        [this, sign](Read read) {
            reading_ = false;
            // The index may have been closed while the read ran; the result is then dropped, but
            // the measurement below still ends.
            if (!closed_) {
                if (builds_ != read.entries) {
                    builds_ = std::move(read.entries);
                    emit buildsChanged();
                }
                if (renders_ != read.renders) {
                    renders_ = std::move(read.renders);
                    emit rendersChanged();
                }
                // Set after both lists, so whoever reacts to loadedChanged finds the data in
                // place, even if it is empty.
                if (!loaded_) {
                    loaded_ = true;
                    emit loadedChanged();
                }
                follow();
                // The flag is cleared before reload(), which can start at once because reading_ is
                // already false.
                if (readAgain_) {
                    readAgain_ = false;
                    reload();
                }
            }
            Perf::end("buildIndexRead", sign);
        });
}

void BuildIndex::close() {
    closed_ = true;
    poll_.stop();
}

// Starts the timer only when it is idle, since starting an active QTimer would restart its
// interval.
void BuildIndex::follow() {
    bool running = std::any_of(builds_.begin(), builds_.end(), [](const BuildEntry& entry) { return entry.running; });
    if (running) {
        if (!poll_.isActive()) {
            poll_.start();
        }
    } else {
        poll_.stop();
    }
}

// Collects the rendered images that exist on disk, by rendition name. It is static and touches no
// member, so the read's work can call it.
std::map<std::string, BuildEntry::File> BuildIndex::renders(const BuildEntry& entry) {
    std::map<std::string, std::string> relative;
    if (entry.record && entry.record->renders) {
        relative = *entry.record->renders;
    }
    // Without a record, or with one that has no schema, the fixed paths are used, and they replace
    // any path the record gives for the same name.
    if (!entry.record || !entry.record->schema) {
        for (auto name : ICTool::renditions) {
            relative[std::string(name)] = "out/renders/" + std::string(name) + ".png";
        }
    }
    std::map<std::string, BuildEntry::File> files;
    for (const auto& [name, path] : relative) {
        if (!staysInside(path)) {
            continue;
        }
        fs::path url = entry.folder / path;
        // A file without a stamp is left out, so a listed rendition had a file when it was read.
        if (auto stamp = FileStamp::of(url)) {
            files.emplace(name, BuildEntry::File{url, *stamp});
        }
    }
    return files;
}

// Tells whether a render named by a record with a schema is missing from `onDisk`, which should be
// the result of renders() for the same entry. Paths that lead outside the folder don't count, as
// renders() never lists them.
bool BuildIndex::rendersGone(const BuildEntry& entry, const std::map<std::string, BuildEntry::File>& onDisk) {
    if (!entry.record || !entry.record->schema || !entry.record->renders) {
        return false;
    }
    return std::any_of(entry.record->renders->begin(), entry.record->renders->end(), [&](const auto& named) {
        return staysInside(named.second) && !onDisk.contains(named.first);
    });
}

bool BuildIndex::running() const {
    return std::any_of(builds_.begin(), builds_.end(), [](const BuildEntry& entry) { return entry.running.has_value(); });
}

QVariantList BuildIndex::buildList() const {
    QVariantList list;
    for (const auto& entry : builds_) {
        QVariantMap build;
        build.insert(QStringLiteral("direction"), QString::fromStdString(entry.direction));
        build.insert(QStringLiteral("folder"), QString::fromStdString(entry.folder.string()));
        build.insert(QStringLiteral("running"), entry.running.has_value());
        // A missing hero or package becomes an empty string, so QML finds the same keys in every
        // build.
        build.insert(QStringLiteral("hero"), entry.hero ? QString::fromStdString(entry.hero->url.string()) : QString());
        build.insert(QStringLiteral("package"), entry.package ? QString::fromStdString(entry.package->string()) : QString());
        list.append(build);
    }
    return list;
}

// Nests direction, then rendition name, then file path; a direction without files keeps an empty
// map.
QVariantMap BuildIndex::renderMap() const {
    QVariantMap map;
    for (const auto& [direction, files] : renders_) {
        QVariantMap renditions;
        for (const auto& [name, file] : files) {
            renditions.insert(QString::fromStdString(name), QString::fromStdString(file.url.string()));
        }
        map.insert(QString::fromStdString(direction), renditions);
    }
    return map;
}

} // namespace korvanta::app
