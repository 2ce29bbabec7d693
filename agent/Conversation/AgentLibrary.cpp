/*
 * Yields a string literal, so the caller must not free it.
 */
#include "agent/Conversation/AgentLibrary.hpp"

namespace korvanta::agent {

const char* agentLibraryName() { return "KorvantaAgent"; }

} // namespace korvanta::agent
