#pragma once

namespace korvanta::agent {

// The agent library's version text (the library itself is the conversation model and protocols).
const char* agentLibraryName();

} // namespace korvanta::agent
