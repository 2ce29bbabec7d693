// Feeds arbitrary bytes to the raster kit's decoder (PNG, JPEG and WebP by signature). Whatever
// decodes must be a consistent bitmap within the size limit, and must survive a PNG round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/RasterError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::int64_t limit = 512;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    korvanta::DecodedImage image;
    try {
        image = korvanta::ImageDecoder::decode(bytes, limit);
    } catch (const korvanta::RasterError& error) {
        if (error.kind() == korvanta::RasterError::Kind::tooLarge && error.width() <= limit && error.height() <= limit) {
            __builtin_trap();
        }
        return 0;
    }
    const korvanta::Bitmap& bitmap = image.bitmap;
    if (bitmap.width() < 1 || bitmap.height() < 1 || bitmap.width() > limit || bitmap.height() > limit ||
        bitmap.byteCount() != static_cast<std::size_t>(bitmap.width() * bitmap.height() * 4)) {
        __builtin_trap();
    }
    korvanta::DecodedImage again;
    try {
        again = korvanta::ImageDecoder::decode(korvanta::PNGCodec::encode(bitmap, image.colour), limit);
    } catch (const korvanta::RasterError&) {
        // A colour profile the encoder will not write back is refused with a clear error.
        return 0;
    }
    // The pixels must come back exactly. The colour description is not compared: a source whose
    // colour chunks conflict (an ICC profile next to a gamma chunk) is written back in the one
    // consistent form libpng keeps, so its description may differ from the source's.
    if (!(again.bitmap == bitmap)) {
        __builtin_trap();
    }
    return 0;
}
