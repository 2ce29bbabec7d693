#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvanta {

// The colour description an image file carries, kept as it stands (never converted) so that an
// image redrawn and encoded again stays in its own colour space: the PNG chunks iCCP, sRGB, gAMA
// and cHRM, or the ICC profile of a JPEG. Values are those of the PNG chunks (gamma and
// chromaticities times 100000).
struct ColourProfile {
    // An embedded ICC profile (uncompressed) and its name.
    std::optional<std::string> icc;
    std::string iccName;
    // The rendering intent of an sRGB chunk.
    std::optional<int> srgbIntent;
    std::optional<std::uint32_t> gamma;
    // White x, y, red x, y, green x, y, blue x, y.
    std::optional<std::array<std::int32_t, 8>> chromaticities;

    bool empty() const { return !icc && !srgbIntent && !gamma && !chromaticities; }

    friend bool operator==(const ColourProfile&, const ColourProfile&) = default;
};

} // namespace korvanta
