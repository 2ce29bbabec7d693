#pragma once

#include <cstdint>
#include <string_view>

#include "core/Image/DecodedImage.hpp"

namespace korvanta {

// Still WebP (lossy or lossless, with or without alpha) through libwebp, to straight RGBA.
class WebPDecoder {
public:
    // The declared size is checked against maxSide before decoding. Throws RasterError.
    static DecodedImage decode(std::string_view bytes, std::int64_t maxSide);
};

} // namespace korvanta
