#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanta::agent {

// The two coding agents a chat can drive. The raw value is the persisted form.
enum class Harness { claude, codex };

struct HarnessInfo {
    static constexpr std::array<Harness, 2> allCases = {Harness::claude, Harness::codex};

    static std::optional<Harness> fromRawValue(std::string_view raw);
    static std::string_view rawValue(Harness harness);
    static std::string_view shortName(Harness harness);
    static std::string_view displayName(Harness harness);
    // The file name of the agent's command-line program.
    static std::string_view executable(Harness harness);
};

} // namespace korvanta::agent
