/*
 * Keeps the list of live job ids in step with their markers in the project store. The id is listed
 * before its marker is written, so the destructor still tries to remove it when that write throws.
 */
#include "core/Generator/LiveJobs.hpp"

#include <algorithm>

#include "core/Store/ProjectStore.hpp"

namespace korvanta {

LiveJobs::LiveJobs(const ProjectStore& store, Changed onChange) : store_(store), onChange_(std::move(onChange)) {}

LiveJobs::~LiveJobs() {
    for (const auto& id : ids_) {
        try {
            store_.removeJob(id);
        } catch (...) {
        }
    }
    ids_.clear();
    changed();
}

void LiveJobs::add(const JobMarker& marker) {
    ids_.push_back(marker.id);
    changed();
    store_.writeJob(marker);
}

void LiveJobs::remove(const std::string& id) {
    auto found = std::find(ids_.begin(), ids_.end(), id);
    if (found == ids_.end()) {
        return;
    }
    // A failed removal is swallowed and the id leaves the list anyway.
    try {
        store_.removeJob(id);
    } catch (...) {
    }
    ids_.erase(found);
    changed();
}

void LiveJobs::changed() {
    if (onChange_) {
        onChange_(ids_);
    }
}

} // namespace korvanta
