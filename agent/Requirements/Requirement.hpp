#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanta::agent {

// The five things the computer needs before icons can be designed, in the order the
// requirements sheet lists them.
enum class Requirement { imageModel, tools, claude, codex, iconComposer };

inline constexpr std::array<Requirement, 5> allRequirements = {Requirement::imageModel, Requirement::tools,
                                                               Requirement::claude, Requirement::codex,
                                                               Requirement::iconComposer};

// "imageModel", "tools", "claude", "codex", "iconComposer"
std::string_view rawValue(Requirement requirement);
std::optional<Requirement> requirementFromRawValue(std::string_view raw);
// The row's title: "Image model", "Korvanta tools", …
std::string_view title(Requirement requirement);
// The line under the title.
std::string_view purpose(Requirement requirement);

} // namespace korvanta::agent
