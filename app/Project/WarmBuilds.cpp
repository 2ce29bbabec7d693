/*
 * Keeps a short list of build indexes, latest warmed first: warm adds or moves one to the front
 * and closes those beyond the capacity, while take hands one over to the caller, after which
 * reload and closeAll no longer reach it.
 */
#include "app/Project/WarmBuilds.hpp"

#include <algorithm>

#include "app/Base/Perf.hpp"

namespace korvanta::app {

void WarmBuilds::warm(const std::shared_ptr<ProjectStore>& store, const std::string& set, const std::string& slug) {
    std::string key = set + "/" + slug;
    auto found = std::find_if(indexes_.begin(), indexes_.end(), [&](const auto& index) { return index->key() == key; });
    if (found != indexes_.end()) {
        // Moves the match to the front and keeps the others in order: a, b, c with c warmed
        // becomes c, a, b.
        std::rotate(indexes_.begin(), found, std::next(found));
        return;
    }
    Perf::event("warmBuilds");
    indexes_.insert(indexes_.begin(), std::make_unique<BuildIndex>(store, set, slug, timing_));
    while (indexes_.size() > capacity_) {
        indexes_.back()->close();
        indexes_.pop_back();
    }
}

std::unique_ptr<BuildIndex> WarmBuilds::take(const std::string& key) {
    auto found = std::find_if(indexes_.begin(), indexes_.end(), [&](const auto& index) { return index->key() == key; });
    if (found == indexes_.end()) {
        return nullptr;
    }
    // Moved out before the erase, which then destroys only an empty pointer and not the index.
    auto index = std::move(*found);
    indexes_.erase(found);
    return index;
}

void WarmBuilds::reload(const std::set<std::string>& keys, bool all) {
    for (const auto& index : indexes_) {
        if (all || keys.contains(index->key())) {
            index->reload();
        }
    }
}

void WarmBuilds::closeAll() {
    for (const auto& index : indexes_) {
        index->close();
    }
    indexes_.clear();
}

} // namespace korvanta::app
