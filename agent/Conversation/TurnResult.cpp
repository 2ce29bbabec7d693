/*
 * Recognises an interrupted turn by its terminal reason; an absent reason gives false.
 */
#include "agent/Conversation/TurnResult.hpp"

namespace korvanta::agent {

bool TurnResult::wasInterrupted() const {
    return terminalReason && (terminalReason->starts_with("aborted") || *terminalReason == "interrupted");
}

} // namespace korvanta::agent
