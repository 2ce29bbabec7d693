// Files of LayerImage: reading through the raster kit's decoders and writing 8-bit PNG through an
// atomic replace.
#include <algorithm>
#include <cmath>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/ImageDecoder.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/RasterError.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// Turns image files into LayerImage objects and back, with the raster kit doing the format work.
// Reading loads the whole file, decodes it and hands the 8-bit pixels to fromEightBit; writing
// goes through eightBit, a Bitmap and the PNG encoder. Unreadable, empty and undecodable files
// give the same Failure, which names the file without its folder.
LayerImage LayerImage::read(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::optional<std::string> bytes = FileBytes::readRegular(file);
    if (!bytes) {
        throw Failure("cannot read " + name + " as an image");
    }
    try {
        DecodedImage decoded = ImageDecoder::decode(*bytes);
        const Bitmap& bitmap = decoded.bitmap;
        if (bitmap.empty()) {
            throw Failure("cannot read " + name + " as an image");
        }
        return fromEightBit(static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height()),
                            std::span<const std::uint8_t>(bitmap.data(), bitmap.byteCount()));
    } catch (const RasterError&) {
        throw Failure("cannot read " + name + " as an image");
    }
}

void LayerImage::write(const std::filesystem::path& file) const {
    Bitmap bitmap(width_, height_, Bitmap::Alpha::straight);
    const std::vector<std::uint8_t> bytes = eightBit();
    std::copy(bytes.begin(), bytes.end(), bitmap.data());
    std::string png;
    try {
        png = PNGCodec::encode(bitmap);
    } catch (const RasterError&) {
        throw Failure("cannot encode " + file.filename().string());
    }
    // Reached only after encoding has succeeded, so a picture that cannot be encoded leaves a file
    // already at that path as it was.
    AtomicFile::write(png, file);
}

} // namespace korvanta
