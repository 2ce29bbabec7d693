#include "core/Image/ImageDecoder.hpp"

#include "core/Image/ImageFormat.hpp"
#include "core/Image/JPEGDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/RasterError.hpp"
#include "core/Image/WebPDecoder.hpp"

namespace korvanta {

DecodedImage ImageDecoder::decode(std::string_view bytes, std::int64_t maxSide) {
    const auto format = sniffImageFormat(bytes);
    if (!format) {
        throw RasterError::unreadable();
    }
    switch (*format) {
    case ImageFormat::png:
        return PNGCodec::decode(bytes, maxSide);
    case ImageFormat::jpeg:
        return JPEGDecoder::decode(bytes, maxSide);
    case ImageFormat::webp:
        return WebPDecoder::decode(bytes, maxSide);
    }
    throw RasterError::unreadable();
}

} // namespace korvanta
