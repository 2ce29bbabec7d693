#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta::agent {

// The short text the settings show (and the stores keep beside a key) instead of the key.
class KeyMask {
public:
    // Keys shorter than this many characters show nothing of themselves.
    static constexpr std::size_t revealFrom = 20;

    // White space and line breaks around the key are dropped first. A key of at least 20
    // characters (grapheme clusters) reads as its first 3, "…" and its last 4; a shorter one as
    // four bullets, so no short key is half shown.
    static std::string mask(std::string_view key);
};

} // namespace korvanta::agent
