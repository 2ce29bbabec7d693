#include "agent/Harness.hpp"

namespace korvanta::agent {

std::optional<Harness> HarnessInfo::fromRawValue(std::string_view raw) {
    if (raw == "claude") {
        return Harness::claude;
    }
    if (raw == "codex") {
        return Harness::codex;
    }
    return std::nullopt;
}

std::string_view HarnessInfo::rawValue(Harness harness) { return harness == Harness::claude ? "claude" : "codex"; }

std::string_view HarnessInfo::shortName(Harness harness) { return harness == Harness::claude ? "Claude" : "Codex"; }

std::string_view HarnessInfo::displayName(Harness harness) {
    return harness == Harness::claude ? "Claude Code" : "Codex";
}

std::string_view HarnessInfo::executable(Harness harness) { return harness == Harness::claude ? "claude" : "codex"; }

} // namespace korvanta::agent
