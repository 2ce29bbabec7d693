#pragma once

#include <cstdint>

#include "core/Image/Bitmap.hpp"

namespace korvanta {

// Draws bitmaps scaled and moved, the way a bitmap context draws an image into a rectangle.
//
// High quality is a windowed sinc (Lanczos, three lobes) worked separably on premultiplied
// colour, widened by the scale factor when shrinking so that every source pixel counts. Inside the
// rectangle the source is read clamped to its edge, so a drawing that fills its target exactly has
// solid edges; the rectangle's own edges are anti-aliased by the share of each target pixel they
// cover, and everything outside it stays as it was. Ringing is clipped: alpha stays within 0 to
// 255 and colour within 0 to alpha. Results are rounded to the nearest value and do not depend on
// threads or timing.
class Resampler {
public:
    enum class Quality {
        // Windowed sinc.
        high,
        // The source pixel under each target pixel's centre.
        none,
    };

    // Draws `source` (straight or premultiplied) over `target` (premultiplied) into the rectangle
    // whose top-left corner is (x, y), counted from the target's top-left corner, and whose size
    // is width x height (fractions allowed). Source-over compositing; onto a cleared target that
    // is a plain copy. An empty source or rectangle draws nothing.
    static void draw(const Bitmap& source, Bitmap& target, double x, double y, double width, double height,
                     Quality quality = Quality::high);

    // The whole bitmap redrawn at width x height, in the source's alpha form.
    static Bitmap resized(const Bitmap& source, std::int64_t width, std::int64_t height,
                          Quality quality = Quality::high);

    // The Lanczos kernel of three lobes: sinc(x) sinc(x / 3) inside |x| < 3, else 0.
    static double kernel(double x);
};

} // namespace korvanta
