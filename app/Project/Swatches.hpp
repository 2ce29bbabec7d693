#pragma once

#include <cstdint>
#include <string_view>

#include <QColor>

namespace korvanta::app {

// The fixed palette sets and projects take their colours from, by a hash of their id or name.
class Swatches {
public:
    static constexpr std::size_t count = 12;
    // 64-bit FNV-1a of the UTF-8 bytes.
    static std::uint64_t fnv1a(std::string_view text);
    static std::size_t index(std::string_view text) { return static_cast<std::size_t>(fnv1a(text) % count); }
    static QColor color(std::string_view text);
    static QColor at(std::size_t index);
};

} // namespace korvanta::app
