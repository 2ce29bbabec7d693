/*
 * Holds a project's sets, icons and running jobs in memory and keeps them in step with the store.
 * Watcher batches, reloads and job ticks gather in pending_; drainPending reads one batch at a
 * time and apply takes the result in. From the raw lists apply then derives the live, archived,
 * library and favourite lists and the job groups, and signals go out for what differs. Preferences
 * are read from the settings once, in the constructor, and written back by their setters.
 */
#include "app/Project/ProjectModel.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app/Base/Perf.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Project/ProjectWatcher.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"

namespace fs = std::filesystem;

namespace korvanta::app {

namespace {

constexpr const char* chatPaneKey = "chatPaneOpen";
constexpr const char* sidebarKey = "sidebarHidden";
constexpr const char* preferredModelKey = "preferredModel";
constexpr const char* preferredCodexModelKey = "preferredCodexModel";
constexpr const char* gridSortKey = "gridSort";
constexpr const char* gridSizeKey = "gridSize";
constexpr const char* gridNamesKey = "gridNames";

// An absent key gives no value, which keeps "nothing chosen" apart from a stored text.
std::optional<std::string> textSetting(const QSettings& settings, const char* key) {
    QVariant value = settings.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

bool sameIcons(const std::vector<IconSnapshot>& a, const std::vector<IconSnapshot>& b) { return a == b; }

// The platform's Boolean reading of a stored value: numbers other than 0, and the words true and
// yes (any case) or a number text other than 0, read as true.
bool booleanReading(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Double ||
        value.typeId() == QMetaType::LongLong) {
        return value.toDouble() != 0;
    }
    // " YES " and "2" read as true; "0.0" and words such as "on" read as false.
    QString text = value.toString().trimmed().toLower();
    if (text == QStringLiteral("true") || text == QStringLiteral("yes")) {
        return true;
    }
    bool number = false;
    double parsed = text.toDouble(&number);
    return number && parsed != 0;
}

} // namespace

// The match is exact: "title" sorts by title, while "Title", a number or an absent value falls
// back to newest.
IconSort ProjectModel::sortFromSetting(const QVariant& value) {
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) {
        return IconSort::newest;
    }
    QString text = value.toString();
    if (text == QStringLiteral("oldest")) {
        return IconSort::oldest;
    }
    if (text == QStringLiteral("title")) {
        return IconSort::title;
    }
    return IconSort::newest;
}

double ProjectModel::sizeFromSetting(const QVariant& value) {
    bool number = false;
    double stored = value.isValid() ? value.toDouble(&number) : 0;
    // The last test catches NaN, which is the one value unequal to itself and would pass through
    // std::clamp unchanged. A stored 0.2 becomes 0.5, 3 becomes 2.0, and 0 or a text that is no
    // number becomes 1.0.
    if (!number || stored == 0 || stored != stored) {
        return 1.0;
    }
    return std::clamp(stored, 0.5, 2.0);
}

// A value that is present reads as true unless it is a Boolean false or the exact text "false", so
// a stored number 0 is true here, unlike in booleanReading. The absent argument only decides for a
// missing or null value.
bool ProjectModel::flagFromSetting(const QVariant& value, bool absent) {
    if (!value.isValid() || value.isNull()) {
        return absent;
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // Settings files keep no types: the words a Boolean is written as read back as one.
    if (value.typeId() == QMetaType::QString) {
        QString text = value.toString();
        if (text == QStringLiteral("true")) {
            return true;
        }
        if (text == QStringLiteral("false")) {
            return false;
        }
    }
    return true;
}

ProjectModel::ProjectModel(std::shared_ptr<ProjectStore> store, ConversationHub* hub, QSettings& defaults,
                           QObject* parent)
    : ProjectModel(std::move(store), hub, defaults, Timing{}, parent) {}

// The root and name are taken from store_ because the parameter has been moved from by then, so
// store_ has to be declared before them.
ProjectModel::ProjectModel(std::shared_ptr<ProjectStore> store, ConversationHub* hub, QSettings& defaults,
                           Timing timing, QObject* parent)
    : QObject(parent), store_(std::move(store)), hub_(hub), defaults_(defaults), timing_(timing),
      root_(store_->root()), name_(store_->root().filename().string()) {
    chatPaneOpen_ = flagFromSetting(defaults_.value(chatPaneKey), true);
    sidebarHidden_ = booleanReading(defaults_.value(sidebarKey));
    preferredModel_ = textSetting(defaults_, preferredModelKey);
    preferredCodexModel_ = textSetting(defaults_, preferredCodexModelKey);
    gridSort_ = sortFromSetting(defaults_.value(gridSortKey));
    gridSize_ = sizeFromSetting(defaults_.value(gridSizeKey));
    gridNames_ = flagFromSetting(defaults_.value(gridNamesKey), true);
    makeImages();
    buildFollower_ = std::make_unique<BuildFollower>(*this, BuildIndex::Timing{timing_.buildFollow}, timing_.selectionWarm);
    setCommands_ = std::make_unique<SetCommands>(*this);
    iconCommands_ = std::make_unique<IconCommands>(*this);
    connect(buildFollower_.get(), &BuildFollower::buildsIndexChanged, this, &ProjectModel::buildsIndexChanged);
    connect(buildFollower_.get(), &BuildFollower::appearanceChanged, this, &ProjectModel::buildAppearanceChanged);

    // Picks up the chats that are already busy; later changes come through agentBusyChanged, which
    // sorts scopes into icons and sets in the same way.
    if (hub_) {
        std::set<std::string> icons;
        std::set<std::string> sets;
        for (const auto& scope : hub_->busyScopes()) {
            if (scope.kind() == agent::ConversationScope::Kind::icon && scope.slug()) {
                icons.insert(scope.setID() + "/" + *scope.slug());
            } else {
                sets.insert(scope.setID());
            }
        }
        setBusy(std::move(icons), std::move(sets));
        // The history looks for claude where the chats do.
        sessionHistory_.useLocator(hub_->locator());
    }

    failedRenders_ = std::make_unique<FailedRenders>(timing_.notice);
    connect(failedRenders_.get(), &FailedRenders::changed, this, [this] {
        // The version rises before the signal, so a listener that reads it sees the new number.
        ++ghostsVersion_;
        emit jobsChanged();
    });
    // Only the interval is set here; rebuildJobs starts and stops the poll as jobs come and go.
    jobsPoll_.setInterval(static_cast<int>(timing_.jobsPoll.count()));
    connect(&jobsPoll_, &QTimer::timeout, this, &ProjectModel::jobsTick);
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        if (notice_) {
            notice_.reset();
            emit noticeChanged();
        }
    });

    // The watcher starts before the first read lands, so no change in between is lost.
    reload();
    // The batch is handed over on the GUI thread, where the model is checked (and deleted), never
    // on the watcher's thread.
    QPointer<QObject> receiver(this);
    watcher_ = std::make_unique<ProjectWatcher>(store_->stateRoot(), [this, receiver](ProjectChanges changes) {
        AgentIO::deliver(receiver, [this, changes = std::move(changes)] { handle(changes); });
    });
    watcher_->start();

    if (hub_) {
        hub_->setHome(this);
    }
}

ProjectModel::~ProjectModel() {
    if (watcher_) {
        watcher_->stop();
    }
    // Also runs when close() came first, so closing the images has to bear a second call.
    images_->close();
    // The home is cleared only while it is still this model, so a model that has taken over since
    // keeps its place.
    if (hub_ && hub_->home() == this) {
        hub_->setHome(nullptr);
    }
}

void ProjectModel::close() {
    if (closed_) {
        return;
    }
    // Set before the rest is taken down, so that from here on drainPending starts no read, show
    // raises no notice and rebuildJobs does not start the poll again.
    closed_ = true;
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    jobsPoll_.stop();
    noticeTimer_.stop();
    failedRenders_->clear();
    buildFollower_->close();
    images_->close();
    if (hub_ && hub_->home() == this) {
        hub_->setHome(nullptr);
    }
}

bool ProjectModel::watching() const { return watcher_ && watcher_->started(); }

// Reading ------------------------------------------------------------------------------------

void ProjectModel::handle(const ProjectChanges& changes) {
    if (!changes.builds.empty() || changes.everything) {
        buildsChanged(changes.builds, changes.everything);
    }
    ProjectChanges kept = changes;
    // Builds have just gone to buildsChanged and need no project read. Left in, they would make
    // pending_ non-empty and start a read for a change to builds alone.
    kept.builds.clear();
    pending_.merge(kept);
    if (!reading_) {
        drainPending();
    }
}

void ProjectModel::reload() {
    buildsChanged({}, true);
    pending_.everything = true;
    if (!reading_) {
        drainPending();
    }
}

// Starts a read of all that is pending. Callers test reading_ first, so at most one read is under
// way; the end of each read calls this again for what has gathered meanwhile.
void ProjectModel::drainPending() {
    if (pending_.empty() || closed_) {
        return;
    }
    // Emptying pending_ here lets changes that arrive during the read form the next batch instead
    // of being lost with this one.
    ProjectChanges batch = std::exchange(pending_, ProjectChanges{});
    reading_ = true;
    ++readsStarted_;
    struct Outcome {
        std::optional<ProjectRead> read;
        std::string error;
    };
    // The work captures its own shared pointer and not the model, so the store stays alive for the
    // read even if the model goes first.
    std::shared_ptr<ProjectStore> store = store_;
    AgentIO::run(
        this,
        [store, batch]() -> Outcome {
            // Failures travel back as text in the outcome, as there is no caller on the way to
            // catch an exception.
            try {
                return {ProjectRead::load(*store, batch), {}};
            } catch (const std::exception& error) {
                return {std::nullopt, error.what()};
            } catch (...) {
                return {std::nullopt, "The project could not be read."};
            }
        },
        [this](Outcome outcome) {
            auto finish = [this](Outcome& landed) {
                // A failed read leaves the lists as they were. Once a project is loaded the
                // failure is a passing notice; before that it becomes the load error, announced
                // again only when its text differs.
                if (landed.read) {
                    apply(std::move(*landed.read));
                } else if (loaded_) {
                    show(landed.error);
                } else if (loadError_ != landed.error) {
                    loadError_ = landed.error;
                    emit loadErrorChanged();
                }
                // Cleared only after apply, so a change handled while apply emits its signals just
                // joins pending_. The drain that follows then reads it.
                reading_ = false;
                drainPending();
            };
            // While an outcome is held, reading_ stays true, so no other read can start and
            // overtake it.
            if (holdingFirstRead_) {
                auto held = std::make_shared<Outcome>(std::move(outcome));
                heldRead_ = [finish, held] { finish(*held); };
                return;
            }
            finish(outcome);
        });
}

void ProjectModel::holdFirstRead() {
    // Has no effect once the project is loaded, so later reads are not held up.
    if (!loaded_) {
        holdingFirstRead_ = true;
    }
}

void ProjectModel::releaseFirstRead() {
    // Cleared before the held outcome runs, because that ends in drainPending and the next read
    // must land directly. The exchange empties heldRead_ first, so an outcome is applied once.
    holdingFirstRead_ = false;
    if (auto held = std::exchange(heldRead_, nullptr)) {
        held();
    }
}

void ProjectModel::apply(ProjectRead read) {
    auto sign = Perf::begin("watcherApply");
    // Worked on as a copy, so that comparing it with allSets_ further down shows whether any set's
    // record changed.
    std::vector<IconSet> list = allSets_;
    // Only what changes is touched: the new icon lists of changed sets, and the sets that go.
    std::map<std::string, std::vector<IconSnapshot>> replaced;
    std::set<std::string> gone;
    std::set<std::string> changed;

    if (read.allSets) {
        std::set<std::string> ids;
        for (const auto& set : *read.allSets) {
            ids.insert(set.id);
        }
        // A full read names every set there is, so an icon list whose set is not among them goes.
        for (const auto& entry : iconsBySet_) {
            if (!ids.contains(entry.first)) {
                changed.insert(entry.first);
                gone.insert(entry.first);
            }
        }
        list = std::move(*read.allSets);
    } else {
        for (auto& entry : read.sets) {
            const std::string& id = entry.first;
            auto found = std::find_if(list.begin(), list.end(), [&](const IconSet& s) { return s.id == id; });
            if (found != list.end()) {
                *found = std::move(entry.second);
            } else {
                list.push_back(std::move(entry.second));
            }
        }
        // Runs after the sets read were merged in, so a set that is both read and removed ends up
        // removed.
        std::erase_if(list, [&](const IconSet& s) { return read.removed.contains(s.id); });
        for (const auto& id : read.removed) {
            if (iconsBySet_.contains(id)) {
                changed.insert(id);
                gone.insert(id);
            }
        }
        // Sets new to the list were appended at its end, so the order has to be made again.
        std::stable_sort(list.begin(), list.end(),
                         [](const IconSet& a, const IconSet& b) { return SetID::newestFirst(a.id, b.id); });
    }
    for (auto& [id, snapshots] : read.icons) {
        auto found = iconsBySet_.find(id);
        // A list equal to the one held is skipped, which spares its set the rebuilding and the
        // signals below.
        if (!gone.contains(id) && found != iconsBySet_.end() && sameIcons(found->second, snapshots)) {
            continue;
        }
        // Icons that were read win over a removal: the set is no longer gone, but it stays among
        // the changed.
        gone.erase(id);
        replaced[id] = std::move(snapshots);
        changed.insert(id);
    }

    if (list != allSets_) {
        allSets_ = std::move(list);
        ++recordsVersion_;
        ++ghostsVersion_;
        emit setsChanged();
        emit recordsVersionChanged();
    } else if (!changed.empty()) {
        // With the set records the same, changed icons still raise the version, once per read.
        ++recordsVersion_;
        emit recordsVersionChanged();
    }

    std::vector<IconSet> live;
    std::vector<IconSet> archivedSets;
    for (const auto& set : allSets_) {
        (set.archived ? archivedSets : live).push_back(set);
    }
    auto ids = [](const std::vector<IconSet>& sets) {
        std::vector<std::string> out;
        for (const auto& set : sets) {
            out.push_back(set.id);
        }
        return out;
    };
    // A set that enters or leaves the archive moves its icons between the library and the archive
    // though no icon list changed. This flag makes the derived lists follow even when changed is
    // empty.
    bool archivedIDsChanged = ids(archivedSets) != ids(archivedSets_);
    if (live != sets_ || archivedSets != archivedSets_) {
        sets_ = std::move(live);
        archivedSets_ = std::move(archivedSets);
        emit setsChanged();
    }

    // The lists the changed sets had, for following their builds.
    std::map<std::string, std::vector<IconSnapshot>> before;
    if (!changed.empty()) {
        for (const auto& id : gone) {
            if (auto found = iconsBySet_.find(id); found != iconsBySet_.end()) {
                before[id] = std::move(found->second);
                iconsBySet_.erase(found);
            }
        }
        for (auto& [id, snapshots] : replaced) {
            // A set seen for the first time gets an empty slot here, so its entry in before is an
            // empty list.
            auto& slot = iconsBySet_[id];
            before[id] = std::exchange(slot, std::move(snapshots));
        }
        emit iconsChanged();
    }
    if (!changed.empty() || archivedIDsChanged) {
        rebuildDerived(changed);
        // Has to follow the swap of the icon lists, since it looks up sets and icons in the new
        // state.
        if (!changed.empty()) {
            pruneChats(changed);
        }
    }
    if (!changed.empty()) {
        buildFollower_->followBuilt(changed, before);
        buildFollower_->followDock(changed);
    }

    if (read.jobs) {
        if (*read.jobs != jobs_) {
            jobs_ = *read.jobs;
            emit jobsChanged();
        }
        ++ghostsVersion_;
        // Runs even when the jobs are the same, as renderingIcons_ also depends on which icons
        // exist now.
        rebuildJobs();
    } else if (std::any_of(changed.begin(), changed.end(), [&](const std::string& id) { return jobsBySet_.contains(id); })) {
        // No jobs were read, but a changed set that has jobs may have gained or lost the icon one
        // of them renders.
        rebuildJobs();
    }
    if (!read.lostJobs.empty()) {
        reportLost(read.lostJobs);
    }
    if (!read.failures.empty()) {
        show(FailedRenders::notice(read.failures));
        failedRenders_->add(read.failures);
    }

    if (!loaded_) {
        loaded_ = true;
        if (loadError_) {
            loadError_.reset();
            emit loadErrorChanged();
        }
        emit loadedChanged();
        // The first read picks the opening page: the library, or the first live set when there are
        // sets but no live icon in them.
        setRoute(library_.empty() && !sets_.empty() ? Route::ofSet(sets_.front().id) : Route::library());
    }
    validateRoute();
    Perf::end("watcherApply", sign);
}

// Recomputes the live lists of the changed sets only, then builds the archive, library and
// favourites afresh from all sets. Each list is replaced only if it differs, and each replacement
// raises listsVersion_ by one, so a call can raise it by up to four but emits listsChanged once at
// most.
void ProjectModel::rebuildDerived(const std::set<std::string>& changed) {
    auto live = liveBySet_;
    bool liveChanged = false;
    for (const auto& id : changed) {
        auto found = iconsBySet_.find(id);
        if (found == iconsBySet_.end()) {
            // The erase stands left of the || so that it still runs when liveChanged is already
            // true.
            liveChanged = live.erase(id) > 0 || liveChanged;
            continue;
        }
        std::vector<IconSnapshot> list;
        for (const auto& snapshot : found->second) {
            if (!snapshot.icon.archived) {
                list.push_back(snapshot);
            }
        }
        auto current = live.find(id);
        if (current != live.end() && current->second == list) {
            continue;
        }
        live[id] = std::move(list);
        liveChanged = true;
    }
    bool any = false;
    if (liveChanged) {
        liveBySet_ = std::move(live);
        ++listsVersion_;
        any = true;
    }

    std::vector<IconSnapshot> archived;
    // An icon counts as archived through its own flag or its set's, so an archived set brings in
    // all its icons.
    for (const auto& set : allSets_) {
        auto found = iconsBySet_.find(set.id);
        if (found == iconsBySet_.end()) {
            continue;
        }
        for (const auto& snapshot : found->second) {
            if (set.archived || snapshot.icon.archived) {
                archived.push_back(snapshot);
            }
        }
    }
    if (archived != archived_) {
        archived_ = std::move(archived);
        ++listsVersion_;
        any = true;
    }

    std::vector<IconSnapshot> library;
    // liveBySet_ also holds the unarchived icons of archived sets; walking sets_ keeps those out
    // of the library.
    for (const auto& set : sets_) {
        if (auto found = liveBySet_.find(set.id); found != liveBySet_.end()) {
            library.insert(library.end(), found->second.begin(), found->second.end());
        }
    }
    // Newest first, ties by slug and then by set, so the order does not hang on the order of the
    // sets. Icons owl (created 5), fox (9) and bat (5) come out as fox, bat, owl.
    std::stable_sort(library.begin(), library.end(), [](const IconSnapshot& a, const IconSnapshot& b) {
        if (a.icon.created != b.icon.created) {
            return a.icon.created > b.icon.created;
        }
        if (a.icon.slug != b.icon.slug) {
            return a.icon.slug < b.icon.slug;
        }
        return a.setID < b.setID;
    });
    std::vector<IconSnapshot> favorites;
    // Filtered from the sorted library, so favourites share its order and leave out archived
    // icons.
    for (const auto& snapshot : library) {
        if (snapshot.icon.favorite) {
            favorites.push_back(snapshot);
        }
    }
    if (library != library_) {
        library_ = std::move(library);
        ++listsVersion_;
        any = true;
    }
    if (favorites != favorites_) {
        favorites_ = std::move(favorites);
        ++listsVersion_;
        any = true;
    }
    if (any) {
        emit listsChanged();
    }
}

void ProjectModel::rebuildJobs() {
    std::map<std::string, std::vector<RenderJob>> bySet;
    std::set<std::string> rendering;
    for (const auto& job : jobs_) {
        bySet[job.set()].push_back(job);
        // A job whose icon does not exist yet is listed under its set but not among the rendering
        // icons.
        if (icon(job.set(), job.slug())) {
            rendering.insert(job.iconID());
        }
    }
    bool changed = false;
    if (bySet != jobsBySet_) {
        jobsBySet_ = std::move(bySet);
        changed = true;
    }
    if (rendering != renderingIcons_) {
        renderingIcons_ = std::move(rendering);
        changed = true;
    }
    if (changed) {
        ++ghostsVersion_;
        emit jobsChanged();
    }
    if (!jobs_.empty()) {
        // Starting a running QTimer begins its interval anew, so without this test frequent
        // rebuilds could keep putting off the next tick.
        if (!jobsPoll_.isActive() && !closed_) {
            jobsPoll_.start();
        }
    } else {
        jobsPoll_.stop();
    }
}

void ProjectModel::jobsTick() {
    if (closed_) {
        jobsPoll_.stop();
        return;
    }
    Perf::tick(Perf::Tick::jobs);
    // Only marks the jobs as due: ticks that fall into a running read merge into a single later
    // one.
    pending_.jobs = true;
    if (!reading_) {
        drainPending();
    }
}

void ProjectModel::reportLost(const std::vector<JobMarker>& markers) {
    if (markers.empty()) {
        return;
    }
    if (markers.size() == 1) {
        show("Render of \"" + markers.front().title + "\" ended without an icon");
    } else {
        show(std::to_string(markers.size()) + " renders ended without icons");
    }
}

void ProjectModel::pruneChats(const std::set<std::string>& changed) {
    if (!hub_) {
        return;
    }
    // The test answers true only for a scope in a changed set that is missing both from the model
    // and from the disk. An icon or set whose folder is still there, though it was not read, does
    // not match.
    hub_->prune(true, [this, &changed](const agent::ConversationScope& scope) {
        if (!changed.contains(scope.setID())) {
            return false;
        }
        // With an error_code, fs::exists reports a failure there instead of throwing in the middle
        // of the hub's walk.
        std::error_code error;
        if (scope.kind() == agent::ConversationScope::Kind::icon && scope.slug()) {
            return !icon(scope.setID(), *scope.slug()) &&
                   !fs::exists(store_->setDir(scope.setID()) / *scope.slug(), error);
        }
        return !set(scope.setID()) && !fs::exists(store_->setDir(scope.setID()), error);
    });
}

// Lookups -------------------------------------------------------------------------------------

std::optional<IconSnapshot> ProjectModel::icon(const std::string& set, const std::string& slug) const {
    // Finds archived icons too, since iconsBySet_ holds both kinds; the result is a copy that
    // later reads do not change.
    auto found = iconsBySet_.find(set);
    if (found == iconsBySet_.end()) {
        return std::nullopt;
    }
    for (const auto& snapshot : found->second) {
        if (snapshot.icon.slug == slug) {
            return snapshot;
        }
    }
    return std::nullopt;
}

std::optional<IconSet> ProjectModel::set(const std::string& id) const {
    for (const auto& set : allSets_) {
        if (set.id == id) {
            return set;
        }
    }
    return std::nullopt;
}

void ProjectModel::show(const std::string& notice) {
    if (closed_) {
        return;
    }
    if (notice_ != notice) {
        notice_ = notice;
        emit noticeChanged();
    }
    // Restarted even for the same text, so a repeated notice stays for the full time again,
    // without a second signal.
    noticeTimer_.start(static_cast<int>(timing_.notice.count()));
}

// Preferences ---------------------------------------------------------------------------------

void ProjectModel::setChatPaneOpen(bool open) {
    // Written even when the value is the one already held, so a default becomes a stored choice;
    // the signal is only for a real change. The other preference setters work the same way.
    defaults_.setValue(chatPaneKey, open);
    if (open != chatPaneOpen_) {
        chatPaneOpen_ = open;
        emit chatPaneOpenChanged();
    }
}

void ProjectModel::setSidebarHidden(bool hidden) {
    defaults_.setValue(sidebarKey, hidden);
    if (hidden != sidebarHidden_) {
        sidebarHidden_ = hidden;
        emit sidebarHiddenChanged();
    }
}

void ProjectModel::setGridSort(IconSort sort) {
    // These words have to match the ones sortFromSetting reads, or the choice is lost at the next
    // start.
    const char* text = sort == IconSort::oldest ? "oldest" : sort == IconSort::title ? "title" : "newest";
    defaults_.setValue(gridSortKey, QString::fromLatin1(text));
    if (sort != gridSort_) {
        gridSort_ = sort;
        emit gridSortChanged();
    }
}

void ProjectModel::setGridSize(double size) {
    defaults_.setValue(gridSizeKey, size);
    if (size != gridSize_) {
        gridSize_ = size;
        emit gridSizeChanged();
    }
}

void ProjectModel::setGridNames(bool names) {
    defaults_.setValue(gridNamesKey, names);
    if (names != gridNames_) {
        gridNames_ = names;
        emit gridNamesChanged();
    }
}

void ProjectModel::setPreferredModel(const std::optional<std::string>& model) {
    if (model) {
        defaults_.setValue(preferredModelKey, QString::fromStdString(*model));
    } else {
        // Removing the key, rather than storing an empty text, makes textSetting give no value at
        // the next start.
        defaults_.remove(preferredModelKey);
    }
    if (model != preferredModel_) {
        preferredModel_ = model;
        emit preferredModelChanged();
    }
}

void ProjectModel::setPreferredCodexModel(const std::optional<std::string>& model) {
    if (model) {
        defaults_.setValue(preferredCodexModelKey, QString::fromStdString(*model));
    } else {
        defaults_.remove(preferredCodexModelKey);
    }
    if (model != preferredCodexModel_) {
        preferredCodexModel_ = model;
        // Shares its signal with setPreferredModel, so a listener has to look at both preferences.
        emit preferredModelChanged();
    }
}

// Chat services -------------------------------------------------------------------------------

void ProjectModel::setBusy(std::set<std::string> icons, std::set<std::string> sets) {
    if (icons != busyIcons_ || sets != busySets_) {
        busyIcons_ = std::move(icons);
        busySets_ = std::move(sets);
        emit busyChanged();
    }
}

void ProjectModel::agentBusyChanged(const agent::ConversationScope& scope, bool busy) {
    // Edits copies and hands them to setBusy, whose comparison drops the signal when the scope was
    // already in the wanted state.
    auto icons = busyIcons_;
    auto sets = busySets_;
    if (scope.kind() == agent::ConversationScope::Kind::icon && scope.slug()) {
        std::string key = scope.setID() + "/" + *scope.slug();
        // The casts give both branches the type void; insert and erase return different types,
        // which the conditional operator could not join.
        busy ? (void)icons.insert(key) : (void)icons.erase(key);
    } else {
        busy ? (void)sets.insert(scope.setID()) : (void)sets.erase(scope.setID());
    }
    setBusy(std::move(icons), std::move(sets));
}

std::optional<bool> ProjectModel::hasRunningJobs(std::int32_t hostPID) const {
    // Before the first read the answer is unknown, which is not the same as no jobs.
    if (!loaded_) {
        return std::nullopt;
    }
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const RenderJob& job) { return job.hostPID() == hostPID; });
}

std::set<std::string> ProjectModel::iconsWithBuilds(Date since) const {
    std::set<std::string> keys;
    for (const auto& [key, touched] : buildsTouched_) {
        // The limit counts: a build touched exactly at since is included.
        if (touched >= since) {
            keys.insert(key);
        }
    }
    return keys;
}

ConversationHub* ProjectModel::hub() const { return hub_.data(); }

void ProjectModel::editIcons(
    const std::function<std::set<std::string>(std::map<std::string, std::vector<IconSnapshot>>&)>& edit) {
    // The edit works on a copy and returns the ids of the sets it changed; an empty answer
    // discards the copy. It has to name every set it touched, because rebuildDerived recomputes
    // the live lists of those sets alone.
    auto icons = iconsBySet_;
    std::set<std::string> touched = edit(icons);
    if (touched.empty()) {
        return;
    }
    iconsBySet_ = std::move(icons);
    emit iconsChanged();
    rebuildDerived(touched);
}

} // namespace korvanta::app
