#include "agent/Conversation/Harness.hpp"

namespace korvanta::agent {

std::optional<Harness> harnessFromRawValue(std::string_view raw) {
    if (raw == "claude") {
        return Harness::claude;
    }
    if (raw == "codex") {
        return Harness::codex;
    }
    return std::nullopt;
}

std::string_view rawValue(Harness harness) { return harness == Harness::claude ? "claude" : "codex"; }

std::string_view shortName(Harness harness) { return harness == Harness::claude ? "Claude" : "Codex"; }

std::string_view displayName(Harness harness) { return harness == Harness::claude ? "Claude Code" : "Codex"; }

std::string_view executable(Harness harness) { return harness == Harness::claude ? "claude" : "codex"; }

} // namespace korvanta::agent
