#pragma once

#include <vector>

#include <QStringList>

#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"

namespace korvanta::app {

// The canned chat shown with the launch option "--agent mock", which starts no agent at all.
class MockAgent {
public:
    // True when the application's arguments ask for the mock agent; decided once per run, on
    // the first call.
    static bool enabled();
    // True when the argument right after the first "--agent" is exactly "mock".
    static bool enabledBy(const QStringList& arguments);

    // The canned transcript, ids r0 to r8; each call builds fresh rows.
    static std::vector<AgentRow> rows();
    // The two canned background tasks, both still running, started before `now`.
    static std::vector<TaskActivity> tasks(Date now);
    static std::vector<TaskActivity> tasks();
};

} // namespace korvanta::app
