#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// How an icon was made: drawn from a prompt, or refined from a parent icon.
enum class IconMode { generate, refine };

inline std::string_view toText(IconMode mode) { return mode == IconMode::generate ? "generate" : "refine"; }

inline std::optional<IconMode> iconModeFromText(std::string_view text) {
    if (text == "generate") {
        return IconMode::generate;
    }
    if (text == "refine") {
        return IconMode::refine;
    }
    return std::nullopt;
}

} // namespace korvanta
