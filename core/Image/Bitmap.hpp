#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvanta {

// An 8-bit RGBA raster: rows from the top, pixels from the left, red, green, blue, alpha.
// Colour is either straight or premultiplied by alpha, as `alpha()` says; drawing works on
// premultiplied bitmaps, decoding and encoding on straight ones, and the conversions round to
// the nearest value.
class Bitmap {
public:
    enum class Alpha { straight, premultiplied };

    Bitmap() = default;
    // A width x height bitmap cleared to transparent black. Sides below 0 count as 0.
    Bitmap(std::int64_t width, std::int64_t height, Alpha alpha = Alpha::straight);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    Alpha alpha() const { return alpha_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    std::uint8_t* data() { return pixels_.data(); }
    const std::uint8_t* data() const { return pixels_.data(); }
    std::size_t byteCount() const { return pixels_.size(); }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * 4; }
    std::uint8_t* row(std::int64_t y) { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes(); }
    const std::uint8_t* row(std::int64_t y) const { return pixels_.data() + static_cast<std::size_t>(y) * rowBytes(); }
    // The four bytes of one pixel.
    std::uint8_t* pixel(std::int64_t x, std::int64_t y) { return row(y) + x * 4; }
    const std::uint8_t* pixel(std::int64_t x, std::int64_t y) const { return row(y) + x * 4; }

    // Sets every byte to 0 (transparent black).
    void clear();

    // The same picture with colour premultiplied (or straight); a copy when it already is.
    Bitmap premultiplied() const;
    Bitmap straight() const;

    // The part of the bitmap inside the rectangle, clipped to the bitmap (possibly empty).
    Bitmap cropped(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) const;

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

private:
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    Alpha alpha_ = Alpha::straight;
    std::vector<std::uint8_t> pixels_;
};

} // namespace korvanta
