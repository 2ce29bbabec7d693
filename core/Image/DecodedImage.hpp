#pragma once

#include "core/Image/Bitmap.hpp"
#include "core/Image/ColourProfile.hpp"
#include "core/Image/ImageFormat.hpp"

namespace korvanta {

// One decoded image: its pixels as a straight 8-bit RGBA bitmap, the format it came in, and its
// colour description. A grey source is widened to RGB and keeps no colour description.
struct DecodedImage {
    Bitmap bitmap;
    ImageFormat format = ImageFormat::png;
    ColourProfile colour;
    bool grey = false;
};

} // namespace korvanta
