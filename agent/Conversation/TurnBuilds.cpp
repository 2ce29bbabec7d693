/*
 * Filters build entries by their last record, then sorts the kept ones by build time.
 */
#include "agent/Conversation/TurnBuilds.hpp"

#include <algorithm>

namespace korvanta::agent {

std::vector<BuildEntry> TurnBuilds::made(const std::vector<BuildEntry>& entries, const std::set<std::int32_t>& hosts,
                                         Date since) {
    // For a turn begun at second 10, a build at 9.5 counts and one at 8.9 does not.
    Date cutoff = since - std::chrono::seconds(1);
    std::vector<BuildEntry> kept;
    for (const auto& entry : entries) {
        const auto& record = entry.record;
        if (record && record->host && hosts.count(*record->host) && !record->failed && record->built >= cutoff &&
            entry.package) {
            kept.push_back(entry);
        }
    }
    // The filter kept only entries with a record, which the comparison dereferences.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const BuildEntry& a, const BuildEntry& b) { return a.record->built < b.record->built; });
    return kept;
}

} // namespace korvanta::agent
