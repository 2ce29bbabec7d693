/*
 * Reads the WebP header first and makes the bitmap only once it passes, so an unreadable header,
 * an animation or an oversized image throws before any pixel memory is taken.
 */
#include "core/Image/WebPDecoder.hpp"

#include <webp/decode.h>

#include "core/Image/RasterError.hpp"

namespace korvanta {

DecodedImage WebPDecoder::decode(std::string_view bytes, std::int64_t maxSide) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
        features.height <= 0 || features.has_animation != 0) {
        throw RasterError::unreadable();
    }
    if (features.width > maxSide || features.height > maxSide) {
        throw RasterError::tooLarge(features.width, features.height, maxSide);
    }
    DecodedImage image;
    image.format = ImageFormat::webp;
    image.bitmap = Bitmap(features.width, features.height);
    // libwebp writes directly into the bitmap, with rowBytes as the stride, and returns null when
    // the data breaks after a good header.
    if (WebPDecodeRGBAInto(data, bytes.size(), image.bitmap.data(), image.bitmap.byteCount(),
                           static_cast<int>(image.bitmap.rowBytes())) == nullptr) {
        throw RasterError::unreadable();
    }
    return image;
}

} // namespace korvanta
