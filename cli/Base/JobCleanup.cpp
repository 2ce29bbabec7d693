/*
 * Removes a run's current jobs from the store when a signal arrives.
 */
#include "cli/Base/JobCleanup.hpp"

namespace korvanta::cli {

JobCleanup::JobCleanup(const ProjectStore& store)
    : store_(store), guard_(Interruption::onSignal([this] { removeAll(); })) {}

std::function<void(const std::vector<std::string>&)> JobCleanup::tracker() {
    // Captures this, so the tracker must not outlive the object. Each call replaces the whole
    // list.
    return [this](const std::vector<std::string>& ids) {
        std::lock_guard<std::mutex> guard(mutex_);
        ids_ = ids;
    };
}

void JobCleanup::removeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& id : ids_) {
        // One failed removal must not keep the remaining jobs from being removed.
        try {
            store_.removeJob(id);
        } catch (...) {
        }
    }
    ids_.clear();
}

} // namespace korvanta::cli
