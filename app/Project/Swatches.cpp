/*
 * Picks a colour from a fixed palette by the hash of a text, so equal texts get the same colour in
 * every run.
 */
#include "app/Project/Swatches.hpp"

#include <array>

namespace korvanta::app {

std::uint64_t Swatches::fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Unsigned, so a byte above 127 is not sign-extended into the high bits.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QColor Swatches::at(std::size_t index) {
    static constexpr std::array<std::array<int, 3>, count> palette = {{
        {113, 137, 230}, {89, 193, 146}, {168, 135, 112}, {202, 132, 73}, {214, 112, 105}, {179, 140, 21},
        {62, 169, 163}, {165, 124, 210}, {201, 111, 164}, {139, 133, 222}, {144, 155, 47}, {142, 146, 154},
    }};
    // Any index is valid, as it wraps: 12 gives entry 0 again.
    const auto& rgb = palette[index % count];
    return QColor(rgb[0], rgb[1], rgb[2]);
}

QColor Swatches::color(std::string_view text) { return at(index(text)); }

} // namespace korvanta::app
