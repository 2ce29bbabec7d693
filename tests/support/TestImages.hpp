#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Image/Bitmap.hpp"

namespace korvanta::test {

// A straight RGBA bitmap whose pixel (x, y) is colour(x, y) as 0xRRGGBBAA.
Bitmap makeBitmap(std::int64_t width, std::int64_t height, const std::function<std::uint32_t(std::int64_t, std::int64_t)>& colour);
// One colour everywhere.
Bitmap solidBitmap(std::int64_t width, std::int64_t height, std::uint32_t rgba);
// Pixel (x, y) of a bitmap as 0xRRGGBBAA.
std::uint32_t pixelOf(const Bitmap& bitmap, std::int64_t x, std::int64_t y);

// Encoders the tests use to make inputs in every format the kit reads.
struct PNGOptions {
    int colorType = 6; // PNG colour type: 0 grey, 2 RGB, 3 palette (from the picture's colours), 4 grey-alpha, 6 RGBA
    int bitDepth = 8;  // 8 or 16
    bool interlaced = false;
    std::optional<std::string> icc; // written as an iCCP chunk
    std::optional<std::uint32_t> gamma;
    bool srgb = false;
};
// A small ICC profile that passes libpng's checks: an RGB display profile without tags, padded
// to `size` bytes (at least 132) with filler that depends on `fill`.
std::string iccProfile(char fill, std::size_t size);
PNGOptions pngOptions(int colorType, int bitDepth, bool interlaced = false);
std::string encodePNG(const Bitmap& bitmap, const PNGOptions& options = {});
// Baseline JPEG of the colour (or, with grey, the red channel as grey); alpha is dropped.
std::string encodeJPEG(const Bitmap& bitmap, int quality = 95, bool grey = false,
                       const std::optional<std::string>& icc = std::nullopt);
// Lossless or lossy WebP with alpha.
std::string encodeWebP(const Bitmap& bitmap, bool lossless = true);

} // namespace korvanta::test
