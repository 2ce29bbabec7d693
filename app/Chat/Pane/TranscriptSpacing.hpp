#pragma once

#include "app/Chat/Rows/AgentRow.hpp"

namespace korvanta::app {

// How a transcript spaces and cuts its rows: the rows it leaves out above "Show earlier", and the
// gap above each shown row. Tool lines and answered cards are compact and stack without a gap.
class TranscriptSpacing {
public:
    TranscriptSpacing() = delete;

    // How many of a chat's `rows` stay hidden when it shows the last `limit`.
    static int hidden(int rows, int limit);
    static bool compact(const AgentRow::Kind& kind);
    // The gap above `row`; `previous` is the shown row before it (none for the first shown row).
    static double gap(const AgentRow::Kind* previous, const AgentRow::Kind& row);
};

} // namespace korvanta::app
