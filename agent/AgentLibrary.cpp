#include "agent/AgentLibrary.hpp"

namespace korvanta::agent {

const char* agentLibraryName() { return "KorvantaAgent"; }

} // namespace korvanta::agent
