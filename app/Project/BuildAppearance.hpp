#pragma once

#include <optional>
#include <string_view>

namespace korvanta::app {

// The look in which build previews are shown.
enum class BuildAppearance { standard, dark, clear, tinted };

// "Default", "Dark", "Clear", "Tinted".
std::string_view rawValue(BuildAppearance appearance);
std::optional<BuildAppearance> buildAppearanceFromRawValue(std::string_view text);
// Whether the dark switch matters for the appearance.
bool hasTone(BuildAppearance appearance);

} // namespace korvanta::app
