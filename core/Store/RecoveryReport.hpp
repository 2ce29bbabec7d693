#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvanta {

// What a store check did with the left-overs of writers that died mid-change.
struct RecoveryReport {
    // Left-overs removed: temporary files, half-removed and unfinished folders.
    std::vector<std::filesystem::path> removed;
    // Changes carried to their end: committed icon changes rolled forward, staged new icons put
    // in place, set folders given back their record.
    std::vector<std::filesystem::path> completed;
    // Images of unfinished changes, moved into the user's trash (their new places).
    std::vector<std::filesystem::path> trashed;
    // What could not be done; the left-over stays where it is.
    std::vector<std::string> problems;

    bool empty() const { return removed.empty() && completed.empty() && trashed.empty() && problems.empty(); }
};

} // namespace korvanta
