/*
 * Keeps build state in step with the project model, whose fields it reads and writes directly. The
 * model's set of built icons has no value until a full scan delivers one, and until then the
 * incremental updates leave it alone. Disk probes go through AgentIO::run in two steps: the work
 * gets copies and the shared store, and the second function applies the result to the model. The
 * open build index follows the route, and a warm index is taken over when there is one for the
 * icon.
 */
#include "app/Project/BuildFollower.hpp"

#include <chrono>
#include <utility>

#include "app/Hosts/AgentIO.hpp"
#include "app/Images/ImagePipeline.hpp"
#include "app/Project/DockPreview.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

namespace {

// "set/slug" split at its first "/"; nothing when either part is empty.
std::optional<std::pair<std::string, std::string>> splitKey(const std::string& key) {
    // Only the first "/" splits, so "a/b/c" gives "a" and "b/c"; a caller that needs a plain slug
    // has to check the second part itself.
    auto slash = key.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == key.size()) {
        return std::nullopt;
    }
    return std::make_pair(key.substr(0, slash), key.substr(slash + 1));
}

} // namespace

BuildFollower::BuildFollower(ProjectModel& model, BuildIndex::Timing index, std::chrono::milliseconds selectionWarm)
    : model_(model), indexTiming_(index), warmBuilds_(2, index) {
    selectionWarm_.setSingleShot(true);
    selectionWarm_.setInterval(static_cast<int>(selectionWarm.count()));
    connect(&selectionWarm_, &QTimer::timeout, this, [this] {
        // The selection may have moved on while the timer ran, so the wait counts only if the same
        // key is still selected. The icon is looked up afresh because it may be gone by now.
        if (!warmKey_ || model_.selection() != warmKey_) {
            return;
        }
        if (auto parts = splitKey(*warmKey_)) {
            if (auto icon = model_.icon(parts->first, parts->second)) {
                warm(*icon);
            }
        }
    });
}

BuildFollower::~BuildFollower() { close(); }

// Also runs from the destructor. Raising scan_ makes a full scan that is still under way drop its
// result.
void BuildFollower::close() {
    if (builds_) {
        builds_->close();
    }
    warmBuilds_.closeAll();
    selectionWarm_.stop();
    ++scan_;
}

// Only the named keys get a new touch time, even with `all`. The built set is then either scanned
// in full, if a scan has filled it before, or probed for just these keys.
void BuildFollower::buildsChanged(const std::set<std::string>& keys, bool all) {
    Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    for (const auto& key : keys) {
        model_.buildsTouched_[key] = now;
    }
    if (builds_ && (all || keys.contains(builds_->key()))) {
        builds_->reload();
    }
    warmBuilds_.reload(keys, all);
    if (all) {
        if (model_.builtIcons_) {
            scanBuilt();
        }
    } else {
        recheckBuilt({keys.begin(), keys.end()});
    }
}

void BuildFollower::setBuiltIcons(std::set<std::string> built) {
    // The version goes up before the signals, so slots that compare it already see the new one.
    ++model_.listsVersion_;
    if (model_.builtIcons_ != built) {
        model_.builtIcons_ = std::move(built);
        emit model_.listsChanged();
        emit model_.builtIconsChanged();
    }
}

void BuildFollower::scanBuilt() {
    struct Item {
        std::string key, set, slug;
    };
    // The keys are copied out first, so the work never reads the model's lists, which may change
    // in the meantime.
    std::vector<Item> items;
    for (const auto& [set, icons] : model_.iconsBySet_) {
        for (const auto& icon : icons) {
            items.push_back({icon.id, set, icon.icon.slug});
        }
    }
    std::uint64_t scan = ++scan_;
    scanning_ = true;
    AgentIO::run(
        this,
        [store = model_.sharedStore(), items = std::move(items)] {
            std::set<std::string> built;
            for (const auto& item : items) {
                if (store->hasBuild(item.set, item.slug)) {
                    built.insert(item.key);
                }
            }
            return built;
        },
        [this, scan](std::set<std::string> built) {
            // A later scan or close() has raised scan_. In that case scanning_ is left as it is,
            // since it belongs to the later scan.
            if (scan != scan_) {
                return;
            }
            scanning_ = false;
            // A first result is published even when it is empty: "no icon is built" differs from
            // "not known yet".
            if (!model_.builtIcons_ || *model_.builtIcons_ != built) {
                setBuiltIcons(std::move(built));
            }
        });
}

// Does nothing before the first full scan, as a few probed keys would pass for the complete set.
void BuildFollower::recheckBuilt(const std::vector<std::string>& keys) {
    if (!model_.builtIcons_ || keys.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> probes;
    for (const auto& key : keys) {
        // Keys with a second "/" are skipped, since the rest after the set would not be a single
        // slug.
        if (auto parts = splitKey(key); parts && parts->second.find('/') == std::string::npos) {
            probes.emplace_back(key, *parts);
        }
    }
    if (probes.empty()) {
        return;
    }
    AgentIO::run(
        this,
        [store = model_.sharedStore(), probes = std::move(probes)] {
            std::vector<std::pair<std::string, bool>> results;
            for (const auto& [key, parts] : probes) {
                results.emplace_back(key, store->hasBuild(parts.first, parts.second));
            }
            return results;
        },
        [this](std::vector<std::pair<std::string, bool>> results) {
            if (!model_.builtIcons_) {
                return;
            }
            // Starts from the set as it is now, not as it was when the probes began, so changes to
            // other keys made in between are kept.
            std::set<std::string> built = *model_.builtIcons_;
            for (const auto& [key, has] : results) {
                // insert and erase return different types; the casts to void let both stand in one
                // conditional expression.
                has ? (void)built.insert(key) : (void)built.erase(key);
            }
            if (built != *model_.builtIcons_) {
                setBuiltIcons(std::move(built));
            }
        });
}

// Compares the icon ids of each set before and after the read. If a set held a and b and now holds
// b and c, a leaves the built set at once, c is probed on disk, and b is not touched. A set
// missing from either map counts as empty, so a removed set loses all its keys.
void BuildFollower::followBuilt(const std::set<std::string>& sets,
                                const std::map<std::string, std::vector<IconSnapshot>>& before) {
    if (!model_.builtIcons_) {
        return;
    }
    std::vector<std::string> added;
    std::set<std::string> gone;
    for (const auto& id : sets) {
        std::set<std::string> old;
        if (auto found = before.find(id); found != before.end()) {
            for (const auto& icon : found->second) {
                old.insert(icon.id);
            }
        }
        std::set<std::string> now;
        if (auto found = model_.iconsBySet_.find(id); found != model_.iconsBySet_.end()) {
            for (const auto& icon : found->second) {
                now.insert(icon.id);
            }
        }
        for (const auto& key : now) {
            if (!old.contains(key)) {
                added.push_back(key);
            }
        }
        for (const auto& key : old) {
            if (!now.contains(key)) {
                gone.insert(key);
            }
        }
    }
    std::set<std::string> kept = *model_.builtIcons_;
    for (const auto& key : gone) {
        kept.erase(key);
    }
    if (kept != *model_.builtIcons_) {
        setBuiltIcons(std::move(kept));
    }
    recheckBuilt(added);
}

// Shows the dock's icon again only when its image file kept the same URL but has a new stamp. An
// icon that is gone, has moved to another image or has no image on disk leaves the preview as it
// was.
void BuildFollower::followDock(const std::set<std::string>& sets) {
    DockPreview* dock = model_.dock_;
    if (dock == nullptr || !dock->icon() || !sets.contains(dock->icon()->setID)) {
        return;
    }
    const IconSnapshot shown = *dock->icon();
    auto parts = splitKey(shown.id);
    if (!parts) {
        return;
    }
    auto fresh = model_.icon(parts->first, parts->second);
    if (!fresh || fresh->imageURL != shown.imageURL || !fresh->stamp) {
        return;
    }
    if (shown.stamp && *shown.stamp == *fresh->stamp) {
        return;
    }
    dock->show(*fresh, *model_.images());
}

void BuildFollower::followBuilds() {
    const Route& route = model_.route();
    if (route.kind == Route::Kind::icon) {
        std::string key = route.set + "/" + route.slug;
        // A route change that stays on the same icon keeps the open index with what it has read.
        if (builds_ && builds_->key() == key) {
            return;
        }
        // Taking a warm index moves its ownership here, which saves a first read if it has already
        // loaded.
        std::unique_ptr<BuildIndex> index = warmBuilds_.take(key);
        if (!index) {
            index = std::make_unique<BuildIndex>(model_.sharedStore(), route.set, route.slug, indexTiming_);
        }
        setOpenIndex(std::move(index));
        return;
    }
    setOpenIndex(nullptr);
}

// Closes the old index before replacing it. The signal comes after the old one is destroyed, so
// listeners must fetch builds() again and not keep the earlier pointer.
void BuildFollower::setOpenIndex(std::unique_ptr<BuildIndex> index) {
    if (!builds_ && !index) {
        return;
    }
    if (builds_) {
        builds_->close();
    }
    builds_ = std::move(index);
    emit buildsIndexChanged();
}

// Each call restarts the wait, so moving quickly through the grid warms only the icon where the
// selection rests.
void BuildFollower::warmSoon(const std::optional<std::string>& key) {
    selectionWarm_.stop();
    warmKey_.reset();
    if (!key || model_.route().kind == Route::Kind::icon) {
        return;
    }
    warmKey_ = key;
    selectionWarm_.start();
}

void BuildFollower::warm(const IconSnapshot& icon) {
    // The route is tested again here because a detail view may have opened since warmSoon()
    // started the timer.
    if (model_.route().kind == Route::Kind::icon || model_.checked() || model_.isClosed()) {
        return;
    }
    // Only an image on disk is worth decoding ahead.
    if (icon.stamp && model_.warmImage) {
        model_.warmImage(icon, ProjectModel::warmPixels);
    }
    warmBuilds_.warm(model_.sharedStore(), icon.setID, icon.icon.slug);
}

void BuildFollower::previewInDock() {
    std::optional<IconSnapshot> icon;
    const Route& route = model_.route();
    // On a detail route the selection is not consulted, even when the route's icon no longer
    // exists; that case ends in the beep.
    if (route.kind == Route::Kind::icon) {
        icon = model_.icon(route.set, route.slug);
    } else if (model_.selection()) {
        if (auto parts = splitKey(*model_.selection())) {
            icon = model_.icon(parts->first, parts->second);
        }
    }
    if (!icon || !icon->stamp) {
        emit beep();
        return;
    }
    if (model_.dock_ != nullptr) {
        model_.dock_->show(*icon, *model_.images());
    }
}

void BuildFollower::setAppearance(BuildAppearance appearance) {
    if (appearance_ != appearance) {
        appearance_ = appearance;
        emit appearanceChanged();
    }
}

void BuildFollower::setAppearanceDark(bool dark) {
    if (appearanceDark_ != dark) {
        appearanceDark_ = dark;
        emit appearanceChanged();
    }
}

// The dark switch counts only for clear and tinted: with it on, clear gives "ClearDark", while
// standard stays "Default" either way.
std::string BuildFollower::buildRendition() const {
    switch (appearance_) {
    case BuildAppearance::standard:
        return "Default";
    case BuildAppearance::dark:
        return "Dark";
    case BuildAppearance::clear:
        return appearanceDark_ ? "ClearDark" : "ClearLight";
    case BuildAppearance::tinted:
        return appearanceDark_ ? "TintedDark" : "TintedLight";
    }
    return "Default";
}

} // namespace korvanta::app
