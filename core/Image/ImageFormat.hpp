#pragma once

#include <optional>
#include <string_view>

namespace korvanta {

// The encoded image formats the raster kit reads, told apart by their leading bytes alone
// (a file name or a server's media type is never trusted).
enum class ImageFormat { png, jpeg, webp };

// The format whose signature `bytes` starts with, or nothing.
std::optional<ImageFormat> sniffImageFormat(std::string_view bytes);

// "image/png", "image/jpeg" or "image/webp".
std::string_view imageMediaType(ImageFormat format);

} // namespace korvanta
