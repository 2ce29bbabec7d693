#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/Build/BuildEntry.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::agent {

// Which packages a chat's own agent built during one turn, judged from each build's last record.
class TurnBuilds {
public:
    // The entries whose record names one of `hosts`, did not fail, finished no earlier than one
    // second before `since` and whose package was found; oldest first, ties in input order.
    static std::vector<BuildEntry> made(const std::vector<BuildEntry>& entries, const std::set<std::int32_t>& hosts,
                                        Date since);
};

} // namespace korvanta::agent
