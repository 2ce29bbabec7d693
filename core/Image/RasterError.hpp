#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace korvanta {

// Why the raster kit could not decode or encode an image, with a finished lower-case sentence.
class RasterError : public std::exception {
public:
    enum class Kind {
        // Not an image of a known format, or broken data.
        unreadable,
        // The declared size is above the limit; nothing was decoded.
        tooLarge,
        // Encoding failed.
        encoding,
    };

    static RasterError unreadable();
    static RasterError tooLarge(std::int64_t width, std::int64_t height, std::int64_t limit);
    static RasterError encoding(std::string reason);

    Kind kind() const { return kind_; }
    // The declared size of a tooLarge image.
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    RasterError(Kind kind, std::string message, std::int64_t width = 0, std::int64_t height = 0)
        : kind_(kind), width_(width), height_(height), message_(std::move(message)) {}

    Kind kind_;
    std::int64_t width_;
    std::int64_t height_;
    std::string message_;
};

} // namespace korvanta
