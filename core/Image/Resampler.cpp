/*
 * Scaling is split by axis: makeAxis works out, for each target column or row the rectangle
 * touches, which source pixels feed it and with what weights. resample applies the column weights
 * to the source rows it needs, then the row weights to that float buffer, and hands each covered
 * pixel to a sink. The sink decides what is stored: draw composites onto 8-bit premultiplied
 * pixels, while resized divides the alpha out again for straight bitmaps. Calls share no state,
 * and the buffers live for one call.
 */
#include "core/Image/Resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvanta {

namespace {

// Sets both the kernel's cut-off and the tap radius in makeAxis, so the taps reach as far as the
// kernel is non-zero.
constexpr double lobes = 3.0;

// The source taps of one target pixel along one axis: weights over source indices first ..
// first + count - 1 (already clamped to the source), summing to 1.
struct Taps {
    std::int64_t first = 0;
    std::int64_t count = 0;
    // An index and not a pointer, because weights grows, and may move in memory, while later taps
    // are added.
    std::size_t offset = 0; // into Axis::weights
    float coverage = 0;     // share of the target pixel inside the rectangle
};

// The taps of every target index from begin to end (exclusive) along one axis.
struct Axis {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::vector<Taps> taps;
    std::vector<float> weights;
};

Axis makeAxis(std::int64_t sourceSize, std::int64_t targetSize, double start, double length, Resampler::Quality quality) {
    Axis axis;
    // Rounds outwards so that partly covered pixels are included, then clips to the target: start
    // 2.5 and length 4 give indices 2 to 6, with coverage 0.5 at both ends. A rectangle wholly
    // outside leaves begin equal to end and no taps.
    axis.begin = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(start)), 0, targetSize);
    axis.end = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(start + length)), axis.begin, targetSize);
    const double scale = static_cast<double>(sourceSize) / length; // source pixels per target pixel
    // When enlarging, the kernel keeps its own reach of 3 source pixels a side; shrinking 100
    // pixels to 25 gives scale 4 and a radius of 12, so no source pixel is stepped over.
    const double spread = std::max(1.0, scale);
    const double radius = lobes * spread;
    std::vector<double> raw;
    for (std::int64_t d = axis.begin; d < axis.end; ++d) {
        Taps taps;
        const double covered = std::min<double>(d + 1, start + length) - std::max<double>(d, start);
        taps.coverage = static_cast<float>(std::clamp(covered, 0.0, 1.0));
        // Pixel centres sit at half positions. Halving a source from 0 gives centre 1.0 for d = 0,
        // midway between source pixels 0 and 1, so both weigh the same.
        const double centre = (static_cast<double>(d) + 0.5 - start) * scale; // in source coordinates
        taps.offset = axis.weights.size();
        if (quality == Resampler::Quality::none) {
            taps.first = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre)), 0, sourceSize - 1);
            taps.count = 1;
            axis.weights.push_back(1.0f);
            axis.taps.push_back(taps);
            continue;
        }
        const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
        const std::int64_t first = std::clamp<std::int64_t>(lo, 0, sourceSize - 1);
        const std::int64_t last = std::clamp<std::int64_t>(hi, 0, sourceSize - 1);
        raw.assign(static_cast<std::size_t>(last - first + 1), 0.0);
        double sum = 0;
        // Runs over the unclamped range on purpose: a position beyond the source adds its weight
        // to the nearest edge pixel, as if that pixel were repeated outwards. With lo = -3,
        // indices -3 to 0 all land on pixel 0.
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double w = Resampler::kernel((static_cast<double>(i) + 0.5 - centre) / spread);
            if (w == 0) {
                continue;
            }
            raw[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, sourceSize - 1) - first)] += w;
            sum += w;
        }
        // Trim zero weights at both ends so the inner loops stay short.
        std::size_t from = 0, to = raw.size();
        while (from < to && raw[from] == 0) {
            ++from;
        }
        while (to > from && raw[to - 1] == 0) {
            --to;
        }
        // A window with no usable weight falls back to the one source pixel under the centre,
        // which also keeps the division below away from a zero sum.
        if (sum == 0 || from == to) {
            taps.first = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre)), 0, sourceSize - 1);
            taps.count = 1;
            axis.weights.push_back(1.0f);
        } else {
            taps.first = first + static_cast<std::int64_t>(from);
            taps.count = static_cast<std::int64_t>(to - from);
            for (std::size_t k = from; k < to; ++k) {
                // Sampled kernel values need not add up to exactly 1; without this division a flat
                // colour could change brightness from pixel to pixel.
                axis.weights.push_back(static_cast<float>(raw[k] / sum));
            }
        }
        axis.taps.push_back(taps);
    }
    return axis;
}

} // namespace

double Resampler::kernel(double x) {
    x = std::fabs(x);
    if (x >= lobes) {
        return 0;
    }
    if (x < 1e-12) {
        return 1;
    }
    const double px = std::numbers::pi * x;
    // The product of both sincs, with the 3 from the second denominator moved to the front.
    // Between 1 and 2 the result is negative, about -0.135 at x = 1.5, which is why filtered
    // values can leave the 0 to 255 range.
    return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

namespace {

// Resamples `source` into the rectangle of a targetWidth x targetHeight raster and hands every
// covered target pixel to sink(x, y, premultiplied rgba clipped to range, coverage).
template <typename Sink>
void resample(const Bitmap& source, std::int64_t targetWidth, std::int64_t targetHeight, double x, double y,
              double width, double height, Resampler::Quality quality, Sink&& sink) {
    if (source.empty() || targetWidth <= 0 || targetHeight <= 0 || !(width > 0) || !(height > 0) ||
        !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return;
    }
    const Axis columns = makeAxis(source.width(), targetWidth, x, width, quality);
    const Axis rows = makeAxis(source.height(), targetHeight, y, height, quality);
    if (columns.taps.empty() || rows.taps.empty()) {
        return;
    }
    const bool premultiply = source.alpha() == Bitmap::Alpha::straight;
    const std::int64_t outWidth = columns.end - columns.begin;

    // Only the source rows some target row reads are filtered horizontally.
    std::int64_t rowFirst = source.height(), rowLast = -1;
    for (const Taps& t : rows.taps) {
        rowFirst = std::min(rowFirst, t.first);
        rowLast = std::max(rowLast, t.first + t.count - 1);
    }
    const std::int64_t usedRows = rowLast - rowFirst + 1;

    // Horizontal pass: premultiplied float colour, one row of target columns per source row.
    std::vector<float> across(static_cast<std::size_t>(usedRows * outWidth * 4));
    std::vector<float> line(static_cast<std::size_t>(source.width()) * 4);
    for (std::int64_t sy = rowFirst; sy <= rowLast; ++sy) {
        const std::uint8_t* in = source.row(sy);
        for (std::int64_t sx = 0; sx < source.width(); ++sx) {
            const float a = in[sx * 4 + 3];
            // Colour is weighted by alpha before filtering so that hidden colour in transparent
            // pixels cannot bleed into visible ones: 200 at alpha 51 counts as 40.
            const float k = premultiply ? a / 255.0f : 1.0f;
            line[sx * 4] = in[sx * 4] * k;
            line[sx * 4 + 1] = in[sx * 4 + 1] * k;
            line[sx * 4 + 2] = in[sx * 4 + 2] * k;
            line[sx * 4 + 3] = a;
        }
        float* out = across.data() + (sy - rowFirst) * outWidth * 4;
        for (std::int64_t d = 0; d < outWidth; ++d) {
            const Taps& t = columns.taps[static_cast<std::size_t>(d)];
            const float* w = columns.weights.data() + t.offset;
            const float* s = line.data() + t.first * 4;
            float r = 0, g = 0, b = 0, a = 0;
            for (std::int64_t k = 0; k < t.count; ++k) {
                r += w[k] * s[k * 4];
                g += w[k] * s[k * 4 + 1];
                b += w[k] * s[k * 4 + 2];
                a += w[k] * s[k * 4 + 3];
            }
            out[d * 4] = r;
            out[d * 4 + 1] = g;
            out[d * 4 + 2] = b;
            out[d * 4 + 3] = a;
        }
    }

    // Vertical pass, clipping, edge coverage and source-over onto the target.
    std::vector<float> column(static_cast<std::size_t>(outWidth) * 4);
    for (std::size_t ry = 0; ry < rows.taps.size(); ++ry) {
        const Taps& t = rows.taps[ry];
        const float* w = rows.weights.data() + t.offset;
        std::fill(column.begin(), column.end(), 0.0f);
        for (std::int64_t k = 0; k < t.count; ++k) {
            const float* s = across.data() + (t.first + k - rowFirst) * outWidth * 4;
            const float wk = w[k];
            for (std::int64_t i = 0; i < outWidth * 4; ++i) {
                column[static_cast<std::size_t>(i)] += wk * s[i];
            }
        }
        const std::int64_t ty = rows.begin + static_cast<std::int64_t>(ry);
        for (std::int64_t d = 0; d < outWidth; ++d) {
            // At a corner both shares count: half a column and half a row leave a quarter.
            const float cover = t.coverage * columns.taps[static_cast<std::size_t>(d)].coverage;
            if (cover <= 0) {
                continue;
            }
            const float* c = column.data() + d * 4;
            // Alpha is clipped first because it is the upper bound for the colour; a colour above
            // its alpha would come out beyond 255 once divided back.
            const float a = std::clamp(c[3], 0.0f, 255.0f);
            const float rgba[4] = {std::clamp(c[0], 0.0f, a), std::clamp(c[1], 0.0f, a), std::clamp(c[2], 0.0f, a), a};
            sink(columns.begin + d, ty, rgba, cover);
        }
    }
}

} // namespace

void Resampler::draw(const Bitmap& source, Bitmap& target, double x, double y, double width, double height,
                     Quality quality) {
    resample(source, target.width(), target.height(), x, y, width, height, quality,
             [&](std::int64_t tx, std::int64_t ty, const float* rgba, float cover) {
                 // The rounded alpha is both the amount added and the basis for what is kept, so
                 // an opaque target stays opaque: 128 over 255 gives 128 + 127 = 255.
                 const float sa = std::round(rgba[3] * cover);
                 if (sa <= 0) {
                     return;
                 }
                 std::uint8_t* p = target.pixel(tx, ty);
                 const float keep = 1.0f - sa / 255.0f;
                 for (int ch = 0; ch < 3; ++ch) {
                     const float sc = std::round(rgba[ch] * cover);
                     p[ch] = static_cast<std::uint8_t>(std::min(255.0f, std::round(sc + p[ch] * keep)));
                 }
                 p[3] = static_cast<std::uint8_t>(std::min(255.0f, std::round(sa + p[3] * keep)));
             });
}

Bitmap Resampler::resized(const Bitmap& source, std::int64_t width, std::int64_t height, Quality quality) {
    if (source.alpha() == Bitmap::Alpha::premultiplied) {
        Bitmap target(width, height, Bitmap::Alpha::premultiplied);
        draw(source, target, 0, 0, static_cast<double>(width), static_cast<double>(height), quality);
        return target;
    }
    // Straight colour comes back straight from the unrounded premultiplied values, so nothing is
    // lost to an 8-bit premultiplied step in between.
    Bitmap target(width, height, Bitmap::Alpha::straight);
    // The rectangle fills the target, so coverage is 1 everywhere and the sink ignores it.
    resample(source, width, height, 0, 0, static_cast<double>(width), static_cast<double>(height), quality,
             [&](std::int64_t tx, std::int64_t ty, const float* rgba, float) {
                 std::uint8_t* p = target.pixel(tx, ty);
                 const float a = std::round(rgba[3]);
                 p[3] = static_cast<std::uint8_t>(a);
                 for (int ch = 0; ch < 3; ++ch) {
                     // Divides by the unrounded alpha to match the unrounded colour: 40.2 at alpha
                     // 51.3 gives 200. Alpha below 0.5 rounds to 0, and the pixel then becomes all
                     // zero with no division.
                     p[ch] = a <= 0 ? 0 : static_cast<std::uint8_t>(std::min(255.0f, std::round(rgba[ch] * 255.0f / rgba[3])));
                 }
             });
    return target;
}

} // namespace korvanta
