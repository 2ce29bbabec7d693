#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace korvanta {

// Turns the encoded image an image API returned into a render file: a square PNG of a fixed side.
class RenderNormalizer {
public:
    // The largest allowed difference of width and height, as a share of the larger.
    static constexpr double squareTolerance = 0.02;

    // Writes `bytes` to `url` as a side x side PNG: a PNG that already has that side is copied
    // byte for byte; anything else is cropped to its centre square, redrawn at the side with the
    // high-quality resampler (in its own RGB colour space, a grey image in sRGB) and encoded.
    // Every write replaces the file whole, so a failure never leaves a broken or half-written
    // render behind. Throws ImageFailure::noImage; nothing is written before the checks pass.
    static void write(std::string_view bytes, const std::filesystem::path& url, std::int64_t side);
};

} // namespace korvanta
