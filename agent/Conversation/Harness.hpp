#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanta::agent {

// The two coding agents a chat can drive. The raw value is the persisted form.
enum class Harness { claude, codex };

inline constexpr std::array<Harness, 2> allHarnesses = {Harness::claude, Harness::codex};

std::optional<Harness> harnessFromRawValue(std::string_view raw);
std::string_view rawValue(Harness harness);
std::string_view shortName(Harness harness);
std::string_view displayName(Harness harness);
// The file name of the agent's command-line program.
std::string_view executable(Harness harness);

} // namespace korvanta::agent
