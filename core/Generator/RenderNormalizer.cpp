#include "core/Generator/RenderNormalizer.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/RasterError.hpp"
#include "core/Image/Resampler.hpp"

namespace korvanta {

void RenderNormalizer::write(std::string_view bytes, const std::filesystem::path& url, std::int64_t side) {
    DecodedImage decoded;
    try {
        decoded = ImageDecoder::decode(bytes);
    } catch (const RasterError& error) {
        if (error.kind() == RasterError::Kind::tooLarge) {
            throw ImageFailure::noImage("the image API returned a " + std::to_string(error.width()) + "x" +
                                        std::to_string(error.height()) + " image, larger than " +
                                        std::to_string(ImageDecoder::maxSide) + " px a side");
        }
        throw ImageFailure::noImage("the image API returned a file that isn't a readable image");
    }
    const std::int64_t w = decoded.bitmap.width();
    const std::int64_t h = decoded.bitmap.height();
    if (static_cast<double>(std::llabs(w - h)) > squareTolerance * static_cast<double>(std::max(w, h))) {
        throw ImageFailure::noImage("the image API returned a " + std::to_string(w) + "x" + std::to_string(h) +
                                    " image, not a square one");
    }
    if (w == side && h == side && decoded.format == ImageFormat::png) {
        AtomicFile::write(bytes, url);
        return;
    }
    const std::int64_t m = std::min(w, h);
    const Bitmap square = decoded.bitmap.cropped((w - m) / 2, (h - m) / 2, m, m);
    if (square.width() != m || square.height() != m) {
        throw ImageFailure::noImage("cannot crop the " + std::to_string(w) + "x" + std::to_string(h) + " render");
    }
    Bitmap context;
    try {
        context = TileShape::rgbaContext(side);
    } catch (const TileShape::Unfit& unfit) {
        throw ImageFailure::noImage("cannot resize the render: " + unfit.description());
    }
    Resampler::draw(square, context, 0, 0, static_cast<double>(side), static_cast<double>(side));
    try {
        TileShape::writePNG(context, url, decoded.grey ? ColourProfile{} : decoded.colour);
    } catch (const TileShape::Unfit& unfit) {
        throw ImageFailure::noImage("cannot write the render: " + unfit.description());
    }
}

} // namespace korvanta
