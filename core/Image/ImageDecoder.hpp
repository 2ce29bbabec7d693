#pragma once

#include <cstdint>
#include <string_view>

#include "core/Image/DecodedImage.hpp"

namespace korvanta {

// Decodes an encoded image by its signature: PNG, JPEG or WebP.
class ImageDecoder {
public:
    // The largest side, in pixels, the kit decodes; larger declared sizes are refused from the
    // header, before any pixel memory is taken.
    static constexpr std::int64_t maxSide = 8192;

    // Throws RasterError: unreadable for an unknown signature or broken data, tooLarge past maxSide.
    static DecodedImage decode(std::string_view bytes, std::int64_t maxSide = ImageDecoder::maxSide);
};

} // namespace korvanta
