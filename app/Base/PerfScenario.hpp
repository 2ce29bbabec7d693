#pragma once

#include <optional>
#include <string>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The performance scenario a scripted launch runs: the value of KORVANTA_PERF_DRIVE, read only in
// a "--background" launch and only when not empty. While one is set the application leaves out
// work that would disturb the measurement: no walkthrough and no key broker at start, no
// requirement checks, no .gitignore offer, no Codex model catalogue when a chat activates, and
// no listing of Codex threads (every summary request gets an empty answer).
class PerfScenario {
public:
    PerfScenario() = delete;

    static std::optional<std::string> of(bool background, const Environment& environment);
    // Worked out once, on first use (the launch's arguments and environment).
    static const std::optional<std::string>& current();
    static bool set() { return current().has_value(); }
};

} // namespace korvanta::app
