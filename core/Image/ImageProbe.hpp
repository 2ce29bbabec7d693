#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/Image/ImageInfo.hpp"
#include "core/Image/PNGHeader.hpp"

namespace korvanta {

// How much of a PNG render is clear, measured on a small sample of its alpha channel, and
// whether it looks like an app icon on a transparent background.
struct ImageProbe {
    PNGHeader header;
    bool isTransparent = false;
    double cornerAlpha = 0; // the highest mean alpha (0 to 255) of the sample's four corner boxes
    double clearShare = 0;  // the share (0 to 1) of sample pixels whose alpha is below clearAlpha

    // Longest side, in pixels, of the sample that is measured.
    static constexpr int sampleSize = 128;
    // Side of a corner box as a share of the sample's width and height.
    static constexpr double cornerShare = 0.06;
    // An alpha below this counts as clear.
    static constexpr int clearAlpha = 8;
    // The least share of clear pixels for a transparent image.
    static constexpr double minClearShare = 0.005;

    // Images larger than this on either side are not decoded (no probe).
    static constexpr std::uint32_t maxSide = 16384;

    ImageInfo imageInfo() const { return ImageInfo{header.width, header.height, isTransparent}; }

    // How the image data is read: libpng, with the one-shot libdeflate reader for plain 8-bit
    // RGBA images where it applies (the default), or libpng alone (to compare the two).
    enum class Decoder { fastest, libpng };

    // Nothing when the header cannot be read, or when the header allows transparency but the image
    // cannot be decoded. A file that cannot hold transparency is not decoded at all. Never throws.
    //
    // Reading stops once the answer is certain: as soon as the pixels read so far prove that a
    // top corner box of the sample cannot end up clear (its mean alpha at least clearAlpha even if
    // every pixel still unread were clear), the image is not transparent whatever follows, and
    // nothing more is read. The probe then holds the measures of the pixels read: each sample cell
    // is its mean over the pixels read of it, cornerAlpha is the higher of the two top boxes over
    // their cells with pixels read, clearShare the share of clear cells among the cells read.
    static std::optional<ImageProbe> read(const std::filesystem::path& url, Decoder decoder = Decoder::fastest);

    struct Measures {
        double cornerAlpha = 0;
        double clearShare = 0;
        friend bool operator==(const Measures&, const Measures&) = default;
    };
    // The two measures over an alpha plane of width x height bytes, row by row. A plane smaller
    // than width x height, or an empty one, measures 0 and 0.
    static Measures measure(std::span<const std::uint8_t> alpha, std::int64_t width, std::int64_t height);

    // The size of the sample made from an image: at most sampleSize on the longer side, never
    // larger than the image, each side at least 1.
    static std::pair<std::int64_t, std::int64_t> sampleDimensions(std::int64_t width, std::int64_t height);

    friend bool operator==(const ImageProbe&, const ImageProbe&) = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::ImageProbe> {
    std::size_t operator()(const korvanta::ImageProbe& probe) const noexcept {
        std::size_t h = std::hash<korvanta::PNGHeader>()(probe.header);
        h = h * 31 + (probe.isTransparent ? 1 : 0);
        h = h * 31 + std::hash<double>()(probe.cornerAlpha);
        return h * 31 + std::hash<double>()(probe.clearShare);
    }
};
