#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/Claude/ClaudeEvent.hpp"

namespace korvanta::agent {

// Finds the watchers (background tasks started by the Monitor tool) that are left running, once
// a turn has ended, only because they ran beside other background work; the host asks the agent
// to stop them, and their ending is then reported as a normal completion.
class StaleWatchers {
public:
    // Feeds one decoded event (which may be rewritten in place); returns the task ids to stop now.
    std::vector<std::string> take(ClaudeEvent& event);

private:
    void noteCompany();

    std::set<std::string> monitorCalls_;
    std::map<std::string, bool> isWatcher_;
    std::set<std::string> tied_;
    std::vector<std::string> live_;
    std::set<std::string> stopped_;
};

} // namespace korvanta::agent
