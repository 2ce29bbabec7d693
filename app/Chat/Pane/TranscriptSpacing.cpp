#include "app/Chat/Pane/TranscriptSpacing.hpp"

#include <algorithm>

namespace korvanta::app {

int TranscriptSpacing::hidden(int rows, int limit) { return std::max(rows - std::max(limit, 0), 0); }

bool TranscriptSpacing::compact(const AgentRow::Kind& kind) {
    if (kind.as<ToolCall>()) {
        return true;
    }
    if (const auto* card = kind.as<PermissionCard>()) {
        return card->answer.has_value();
    }
    if (const auto* card = kind.as<QuestionCard>()) {
        return card->answer.has_value();
    }
    return false;
}

double TranscriptSpacing::gap(const AgentRow::Kind* previous, const AgentRow::Kind& row) {
    if (!previous) {
        return 0;
    }
    if (compact(*previous) && compact(row)) {
        return 0;
    }
    return row.as<TurnFooter>() ? 6 : 12;
}

} // namespace korvanta::app
