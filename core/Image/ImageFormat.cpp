#include "core/Image/ImageFormat.hpp"

namespace korvanta {

std::optional<ImageFormat> sniffImageFormat(std::string_view bytes) {
    constexpr std::string_view png{"\x89PNG\r\n\x1a\n", 8};
    if (bytes.substr(0, png.size()) == png) {
        return ImageFormat::png;
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF) {
        return ImageFormat::jpeg;
    }
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        return ImageFormat::webp;
    }
    return std::nullopt;
}

std::string_view imageMediaType(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "image/png";
    case ImageFormat::jpeg:
        return "image/jpeg";
    case ImageFormat::webp:
        return "image/webp";
    }
    return "image/png";
}

} // namespace korvanta
