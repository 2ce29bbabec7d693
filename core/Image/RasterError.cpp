/*
 * Pairs each kind of failure with its finished sentence; only tooLarge passes a width and height
 * on, so for the other two both stay 0.
 */
#include "core/Image/RasterError.hpp"

namespace korvanta {

RasterError RasterError::unreadable() { return {Kind::unreadable, "not a readable image"}; }

RasterError RasterError::tooLarge(std::int64_t width, std::int64_t height, std::int64_t limit) {
    return {Kind::tooLarge,
            "the image is " + std::to_string(width) + "x" + std::to_string(height) + " px, larger than " +
                std::to_string(limit) + " px a side",
            width, height};
}

RasterError RasterError::encoding(std::string reason) { return {Kind::encoding, "cannot encode the image: " + reason}; }

} // namespace korvanta
