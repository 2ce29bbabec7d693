#pragma once

#include <cstdint>
#include <functional>

namespace korvanta {

// The alpha bytes of a plain PNG (8-bit RGBA, not interlaced), read in one go: the image data
// inflated at once with libdeflate and the row filters undone for the alpha bytes only (each
// filter works byte by byte against the same channel of the pixels to the left and above, so
// the alpha bytes never need the colour bytes).
//
// It only takes files it reads exactly as libpng does: every chunk up to the image data well
// formed with a correct CRC, no critical chunk but IHDR and IDAT, consecutive IDAT chunks holding
// one zlib stream of exactly the image's size with nothing after it, valid row filters. For
// anything else it answers false before calling `row` for a bad row, and the caller decodes
// with libpng instead.
class RGBAAlphaReader {
public:
    // The largest inflated image taken (bigger ones are left to libpng's row-by-row reading).
    static constexpr std::uint64_t maxInflatedBytes = 64ull << 20;

    // Hands each row's `width` alpha bytes to `row` with the row's index, top to bottom. The
    // file is read at absolute offsets; its position is not used.
    static bool read(int fd, std::int64_t width, std::int64_t height,
                     const std::function<void(const std::uint8_t* alpha, std::int64_t y)>& row);
};

} // namespace korvanta
