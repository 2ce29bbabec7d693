#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/Base/Interruption.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {

// Keeps the ids of the job markers a command holds and removes them when a signal stops the tool.
class JobCleanup {
public:
    explicit JobCleanup(const ProjectStore& store);
    JobCleanup(const JobCleanup&) = delete;
    JobCleanup& operator=(const JobCleanup&) = delete;

    // The callback the core calls whenever the live markers change.
    std::function<void(const std::vector<std::string>&)> tracker();

private:
    void removeAll();

    const ProjectStore& store_;
    std::mutex mutex_;
    std::vector<std::string> ids_;
    Interruption::Guard guard_;
};

} // namespace korvanta::cli
