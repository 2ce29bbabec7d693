#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Image/Bitmap.hpp"

namespace korvanta {

// Cuts the ground an image model painted around an icon tile away into transparency, in code:
// first by the colour of the ground (flat, two-tone, graded or a painted checkerboard), then by a
// small foreground segmenter of our own. Writes a copy of the render; the render itself is never
// touched.
class BackgroundCutout {
public:
    enum class Method { ground, subject };
    static std::string rawValue(Method method);

    using Colour = std::array<double, 3>;

    // The ground: every colour on the straight segment from start (darkest cluster) to end
    // (brightest); one flat colour when both are equal.
    struct Ground {
        Colour start{};
        Colour end{};
        Colour nearest(const Colour& colour) const;
    };

    // A square straight-alpha RGBA8 buffer.
    struct Pixels {
        std::int64_t side = 0;
        std::vector<std::uint8_t> bytes;

        // From a square bitmap, drawn through a premultiplied context as a render is.
        static std::optional<Pixels> from(const Bitmap& bitmap);
        Colour color(std::int64_t i) const;
        void clear(std::int64_t i);
        // Takes the ground colour g out of a pixel seen as the foreground blended over g with
        // opacity t.
        void fade(std::int64_t i, double t, const Colour& g);
        Bitmap bitmap() const;
        // Writes the pixels as PNG, replacing the file whole. Throws ImageFailure::noImage.
        void write(const std::filesystem::path& url) const;
    };

    // Colour distance that still counts as ground, and the distance of a full-opacity edge.
    static constexpr double groundTolerance = 30;
    static constexpr double fadeDistance = 90;

    // Writes the render with its ground cut away to destination and names the method that did it;
    // nothing when neither gave a tile. Never throws.
    static std::optional<Method> cut(const std::filesystem::path& source, const std::filesystem::path& destination);

    static std::optional<Ground> groundPalette(const Pixels& pixels);
    static bool clearGround(Pixels& pixels);
    static void keepLargestPiece(std::vector<bool>& ground, std::int64_t side);
    static bool looksLikeATile(const Pixels& pixels);
    // The image with everything but its foreground made transparent, by our own segmenter: a
    // colour model of the ground from the border (up to eight clusters), a flood from the border
    // through colours near it, the largest remaining piece with its holes filled, and a one-pixel
    // soft edge. Nothing when no foreground stands out.
    static std::optional<Bitmap> subject(const Bitmap& image);
};

} // namespace korvanta
