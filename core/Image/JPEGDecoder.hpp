#pragma once

#include <cstdint>
#include <string_view>

#include "core/Image/DecodedImage.hpp"

namespace korvanta {

// JPEG through libjpeg-turbo: baseline and progressive, colour, grey and CMYK, to straight RGBA
// (opaque). An embedded ICC profile of a colour image is kept.
class JPEGDecoder {
public:
    // The declared size is checked against maxSide before decompression starts. Throws RasterError.
    static DecodedImage decode(std::string_view bytes, std::int64_t maxSide);
};

} // namespace korvanta
