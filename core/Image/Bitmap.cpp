#include "core/Image/Bitmap.hpp"

#include <algorithm>
#include <cstring>

namespace korvanta {

Bitmap::Bitmap(std::int64_t width, std::int64_t height, Alpha alpha)
    : width_(std::max<std::int64_t>(width, 0)), height_(std::max<std::int64_t>(height, 0)), alpha_(alpha) {
    if (width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
    }
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
}

void Bitmap::clear() { std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0}); }

Bitmap Bitmap::premultiplied() const {
    Bitmap result = *this;
    if (alpha_ == Alpha::premultiplied) {
        return result;
    }
    result.alpha_ = Alpha::premultiplied;
    std::uint8_t* p = result.pixels_.data();
    for (std::size_t i = 0, n = result.pixels_.size(); i < n; i += 4) {
        const unsigned a = p[i + 3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
        }
    }
    return result;
}

Bitmap Bitmap::straight() const {
    Bitmap result = *this;
    if (alpha_ == Alpha::straight) {
        return result;
    }
    result.alpha_ = Alpha::straight;
    std::uint8_t* p = result.pixels_.data();
    for (std::size_t i = 0, n = result.pixels_.size(); i < n; i += 4) {
        const unsigned a = p[i + 3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            p[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[i + c] * 255u + a / 2) / a));
        }
    }
    return result;
}

Bitmap Bitmap::cropped(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) const {
    const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, width_);
    const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, height_);
    const std::int64_t x1 = std::clamp<std::int64_t>(x + std::max<std::int64_t>(width, 0), x0, width_);
    const std::int64_t y1 = std::clamp<std::int64_t>(y + std::max<std::int64_t>(height, 0), y0, height_);
    Bitmap result(x1 - x0, y1 - y0, alpha_);
    for (std::int64_t row = 0; row < result.height_; ++row) {
        std::memcpy(result.row(row), pixel(x0, y0 + row), result.rowBytes());
    }
    return result;
}

} // namespace korvanta
