#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Image/Bitmap.hpp"
#include "core/Image/ColourProfile.hpp"
#include "core/Image/DecodedImage.hpp"

namespace korvanta {

// PNG through libpng, in memory both ways.
class PNGCodec {
public:
    // Decodes PNG bytes to straight RGBA: palette, grey and tRNS expanded, 16 bits scaled to 8,
    // interlaced images read whole. The declared size is checked against maxSide before any
    // pixel memory is taken. Colour chunks are kept for RGB sources. Throws RasterError.
    static DecodedImage decode(std::string_view bytes, std::int64_t maxSide);

    // Encodes a bitmap (straight or premultiplied) as an 8-bit RGBA PNG carrying the given colour
    // description. Throws RasterError (encoding).
    static std::string encode(const Bitmap& bitmap, const ColourProfile& colour = {});
};

} // namespace korvanta
