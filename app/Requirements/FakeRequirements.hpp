#pragma once

#include <set>
#include <string>

#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// Pretended requirement states for trying the sheet and onboarding in a development build:
// "no-claude", "no-codex" and "old-codex", read from KORVANTA_FAKE_REQUIREMENTS (comma-separated)
// in builds without NDEBUG; always empty in a release build.
class FakeRequirements {
public:
    static const std::set<std::string>& flags();
    static std::set<std::string> parse(const std::string& text);
    static void apply(agent::RequirementsReport& report, const std::set<std::string>& flags);
};

} // namespace korvanta::app
