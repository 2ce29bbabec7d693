/*
 * Holds a picture as straight-alpha float RGBA and crops, resamples, composites and masks it, with
 * conversions to and from 8-bit bytes. Constructors check the value count against the size, so the
 * pixel loops can step four values at a time. Resampling and compositing mix pixels in
 * premultiplied form and come back to straight alpha through one shared per-pixel step that also
 * clamps. Resampling first builds weight lists per axis, then filters rows, then columns, in
 * parallel loops whose iterations each write their own row. The alpha channel also yields bounding
 * boxes and 0/1 masks, which can be grown by a radius.
 */
#include "core/Layers/LayerImage.hpp"

#include <algorithm>
#include <cmath>

#include "core/Generator/TileShape.hpp"
#include "core/Layers/ParallelFor.hpp"

namespace korvanta {

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Checks that count is four values per pixel. The sign tests come first because a negative side
// cast to std::size_t would wrap to a huge number.
void checkSize(int width, int height, std::size_t count) {
    if (width < 1 || height < 1 ||
        count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw LayerImage::Failure("a " + sizeText(width, height) + " image cannot hold " + std::to_string(count) +
                                  " values");
    }
}

// Lanczos-3 taps of one output position along one axis: the first source index and its weights,
// normalised, with indices past the border folded onto the edge pixel.
struct Taps {
    int first = 0;
    // weights[k] belongs to source index first + k, and first + weights.size() never passes the
    // source length, so users need no bounds checks.
    std::vector<float> weights;
};

// The kernel is sinc(x) times sinc(x / 3), symmetric about 0. It dips below zero: at 1.5 it is 3 ·
// (−1) · 1 / (π² · 2.25), about −0.135, so filtered values can overshoot the range of their
// inputs.
double lanczos3(double x) {
    x = std::fabs(x);
    // At 0 the formula would divide 0 by 0; its limit there is 1.
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    const double pi = 3.14159265358979323846;
    return 3.0 * std::sin(pi * x) * std::sin(pi * x / 3.0) / (pi * pi * x * x);
}

// Builds one weight list per target position. Both lengths must be at least 1, which resampled
// checks before calling, since target is a divisor and source − 1 a clamp limit.
std::vector<Taps> taps(int source, int target) {
    std::vector<Taps> result(static_cast<std::size_t>(target));
    const double ratio = static_cast<double>(source) / target;
    // When shrinking, the kernel widens by the ratio so that each output averages all the source
    // pixels it covers; going from 1024 to 256 it reaches 12 pixels to either side. When enlarging
    // it stays at its natural width of 3.
    const double stretch = std::max(ratio, 1.0);
    const double support = 3.0 * stretch;
    for (int i = 0; i < target; ++i) {
        // Pixel centres sit at half positions, hence the two halves. Going from 4 to 2, output 0
        // lands at 0.5 · 2 − 0.5 = 0.5, midway between sources 0 and 1; without them the picture
        // would shift.
        double centre = (i + 0.5) * ratio - 0.5;
        int lo = static_cast<int>(std::floor(centre - support));
        int hi = static_cast<int>(std::ceil(centre + support));
        int first = std::clamp(lo, 0, source - 1);
        int last = std::clamp(hi, 0, source - 1);
        std::vector<double> weights(static_cast<std::size_t>(last - first + 1), 0.0);
        double total = 0;
        // The loop runs over the unclamped range so that taps beyond the border still count, added
        // to the edge pixel. In the 4 to 2 case, output 0 spans −6 to 7: indices up to 0 collect
        // on pixel 0, those from 3 on pixel 3. The ends −6 and 7 are 6.5 / 2 = 3.25 kernel units
        // away and weigh nothing.
        for (int k = lo; k <= hi; ++k) {
            double w = lanczos3((k - centre) / stretch);
            if (w == 0.0) {
                continue;
            }
            int index = std::clamp(k, 0, source - 1);
            weights[static_cast<std::size_t>(index - first)] += w;
            total += w;
        }
        Taps& t = result[static_cast<std::size_t>(i)];
        t.first = first;
        t.weights.resize(weights.size());
        for (std::size_t k = 0; k < weights.size(); ++k) {
            // Dividing by the total makes the weights sum to 1, so a flat area keeps its value
            // through a resize.
            t.weights[k] = static_cast<float>(total != 0.0 ? weights[k] / total : 0.0);
        }
    }
    return result;
}

// Un-premultiplies one pixel in place: alpha clamped to 0...1, colours divided by the given
// alpha and clamped, or 0 where the clamped alpha is at most 0.0001.
inline void straighten(float* p) {
    const float given = p[3];
    const float a = std::clamp(given, 0.0f, 1.0f);
    p[3] = a;
    if (a > 0.0001f) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The divisor is the unclamped alpha, because the colour was scaled by that same
            // value. A premultiplied 0.6 with alpha 1.2 gives 0.5, where dividing by the clamped 1
            // would give 0.6.
            const float v = p[c] / given;
            // The comparison is false for NaN, so a NaN colour becomes 0 as a negative one does.
            p[c] = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        }
    } else {
        p[0] = p[1] = p[2] = 0.0f;
    }
}

} // namespace

LayerImage::LayerImage(int width, int height, Plane pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    // The check reads the member, since the parameter has already been moved from.
    checkSize(width_, height_, pixels_.size());
}

LayerImage::LayerImage(int width, int height, Pixel fill) : width_(width), height_(height) {
    if (width < 1 || height < 1) {
        // With a side below 1 this call always throws, so the count of 0 is only for the message.
        // It has to come before the resize, where a negative side would turn into an enormous
        // size.
        checkSize(width, height, 0);
    }
    std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    pixels_.resize(count * 4);
    float* p = pixels_.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        p[0] = fill[0];
        p[1] = fill[1];
        p[2] = fill[2];
        p[3] = fill[3];
    }
}

LayerImage::LayerImage(int side, Pixel fill) : LayerImage(side, side, fill) {}

LayerImage LayerImage::fromPremultiplied(int width, int height, Plane premultiplied) {
    // Checked before the loop, which touches four values per step and would run past the end of a
    // buffer whose length is not a multiple of 4.
    checkSize(width, height, premultiplied.size());
    float* p = premultiplied.data();
    for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
        straighten(p + i);
    }
    return LayerImage(width, height, std::move(premultiplied));
}

// The coordinates are not checked: x must be in 0 to width − 1 and y in 0 to height − 1. In an
// image 10 wide, pixel (3, 2) starts at value (2 · 10 + 3) · 4 = 92.
LayerImage::Pixel LayerImage::at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

// Overwrites all four values as given, without clamping; the coordinates have the same unchecked
// range as in at.
void LayerImage::set(int x, int y, Pixel value) {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    std::copy(value.begin(), value.end(), pixels_.begin() + static_cast<std::ptrdiff_t>(i));
}

// The inverse is fromPremultiplied, but the round trip loses the colours of pixels whose alpha is
// at most 0.0001.
Plane LayerImage::premultiplied() const {
    Plane out(pixels_.size());
    const float* in = pixels_.data();
    float* to = out.data();
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const float a = in[i + 3];
        to[i] = in[i] * a;
        to[i + 1] = in[i + 1] * a;
        to[i + 2] = in[i + 2] * a;
        to[i + 3] = a;
    }
    return out;
}

std::optional<LayerBox> LayerImage::alphaBounds(float threshold) const {
    // The box starts inside out, so the first hit sets all four edges, and x1 still at −1 after
    // the scan means that no pixel passed.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y) {
        const float* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
        for (int x = 0; x < width_; ++x) {
            if (row[x * 4 + 3] > threshold) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return std::nullopt;
    }
    // The scan keeps the last column and row hit, while the box's far edges are exclusive, hence
    // the + 1. A single pixel at (5, 7) gives 5, 7, 6, 8.
    return LayerBox{x0, y0, x1 + 1, y1 + 1};
}

// The box is cut to the image first, so one reaching from −10 to 20 across a 64-wide image yields
// 20 columns. A box wholly outside, empty or inverted leaves nothing and throws.
LayerImage LayerImage::cropped(const LayerBox& box) const {
    int x0 = std::max(box.x0, 0);
    int y0 = std::max(box.y0, 0);
    int x1 = std::min(box.x1, width_);
    int y1 = std::min(box.y1, height_);
    if (x0 >= x1 || y0 >= y1) {
        throw Failure("the box " + box.description() + " misses the " + sizeText(width_, height_) + " image");
    }
    int w = x1 - x0;
    int h = y1 - y0;
    Plane out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const float* from =
            pixels_.data() + (static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x0)) * 4;
        std::copy(from, from + static_cast<std::ptrdiff_t>(w) * 4, out.begin() + static_cast<std::ptrdiff_t>(y) * w * 4);
    }
    return LayerImage(w, h, std::move(out));
}

LayerImage LayerImage::resized(int width, int height) const {
    // An equal size returns an exact copy and avoids the premultiplied round trip, which would
    // blacken nearly transparent pixels.
    if (width == width_ && height == height_) {
        return *this;
    }
    if (width < 1 || height < 1) {
        throw Failure("cannot resize a " + sizeText(width_, height_) + " image to " + sizeText(width, height));
    }
    // Filtering premultiplied values keeps the colours of transparent pixels from bleeding into
    // visible edges. The conversion back also clamps the kernel's overshoot.
    return fromPremultiplied(width, height, resampled(premultiplied(), width_, height_, width, height));
}

// Returns the filtered values unclamped, so they may fall slightly below 0 or above 1; resized
// clamps them afterwards. Two one-axis passes cost far fewer multiplications than one pass over a
// two-dimensional kernel.
Plane LayerImage::resampled(const Plane& plane, int width, int height, int newWidth, int newHeight) {
    checkSize(width, height, plane.size());
    if (newWidth < 1 || newHeight < 1) {
        throw Failure("cannot resize a " + sizeText(width, height) + " image to " + sizeText(newWidth, newHeight));
    }
    const std::vector<Taps> across = taps(width, newWidth);
    const std::vector<Taps> down = taps(height, newHeight);
    // Rows first, into height × newWidth, then columns into newHeight × newWidth.
    Plane middle(static_cast<std::size_t>(height) * static_cast<std::size_t>(newWidth) * 4);
    // Each iteration reads the shared input and tap lists and writes only row y of middle, so the
    // rows need no locking. The second pass needs middle complete and starts after this one.
    ParallelFor::run(height, [&](int y) {
        const float* in = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        float* out = middle.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(newWidth) * 4;
        for (int x = 0; x < newWidth; ++x) {
            const Taps& t = across[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* p = in + (static_cast<std::size_t>(t.first) + k) * 4;
                float w = t.weights[k];
                sum[0] += p[0] * w;
                sum[1] += p[1] * w;
                sum[2] += p[2] * w;
                sum[3] += p[3] * w;
            }
            std::copy(sum, sum + 4, out + static_cast<std::ptrdiff_t>(x) * 4);
        }
    });
    Plane result(static_cast<std::size_t>(newHeight) * static_cast<std::size_t>(newWidth) * 4);
    const std::size_t stride = static_cast<std::size_t>(newWidth) * 4;
    ParallelFor::run(newHeight, [&](int y) {
        const Taps& t = down[static_cast<std::size_t>(y)];
        float* out = result.data() + static_cast<std::size_t>(y) * stride;
        // The row is a running sum of weighted source rows, so it must start at zero.
        std::fill(out, out + stride, 0.0f);
        // Adds whole rows of middle one after another instead of walking down each column, which
        // keeps memory access sequential.
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float* in = middle.data() + (static_cast<std::size_t>(t.first) + k) * stride;
            float w = t.weights[k];
            for (std::size_t i = 0; i < stride; ++i) {
                out[i] += in[i] * w;
            }
        }
    });
    return result;
}

// With a white top over a black bottom, both at alpha 0.5, the alpha becomes 0.5 + 0.5 · 0.5 =
// 0.75 and the premultiplied colour 0.5, which straightens to about 0.67.
LayerImage LayerImage::over(const LayerImage& bottom) const {
    if (bottom.width_ != width_ || bottom.height_ != height_) {
        throw Failure("cannot lay a " + sizeText(width_, height_) + " image over a " +
                      sizeText(bottom.width_, bottom.height_) + " one");
    }
    // Premultiplied, laid over and straightened again pixel by pixel, into one new buffer.
    Plane out(pixels_.size());
    const float* t = pixels_.data();
    const float* u = bottom.pixels_.data();
    float* o = out.data();
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const float ta = t[i + 3];
        const float ua = u[i + 3];
        const float keep = 1.0f - ta;
        o[i] = t[i] * ta + keep * (u[i] * ua);
        o[i + 1] = t[i + 1] * ta + keep * (u[i + 1] * ua);
        o[i + 2] = t[i + 2] * ta + keep * (u[i + 2] * ua);
        o[i + 3] = ta + keep * ua;
        straighten(o + i);
    }
    return LayerImage(width_, height_, std::move(out));
}

LayerImage LayerImage::checkerboard(int width, int height, int square) {
    // Rejected before the loop, where square is a divisor; the image constructor checks width and
    // height.
    if (square < 1) {
        throw Failure("a checkerboard square is at least 1 pixel, not " + std::to_string(square));
    }
    constexpr float light = 235.0f / 255.0f;
    constexpr float dark = 200.0f / 255.0f;
    LayerImage board(width, height, Pixel{light, light, light, 1.0f});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Whole squares are counted along both axes and odd sums are dark. With squares of 8,
            // (8, 0) sums to 1 and is dark, while (8, 8) sums to 2 and is light like the top-left
            // corner.
            if (((x / square) + (y / square)) % 2 != 0) {
                board.set(x, y, Pixel{dark, dark, dark, 1.0f});
            }
        }
    }
    return board;
}

LayerImage LayerImage::onCheckerboard(int square) const {
    return over(checkerboard(width_, height_, square));
}

LayerImage LayerImage::maskedToTile() const {
    if (!isSquare()) {
        throw Failure("cannot mask a " + sizeText(width_, height_) + " image to the tile: it is not square");
    }
    const std::vector<std::uint8_t> plane = TileShape::maskPlane(width_, width_);
    LayerImage result = *this;
    Plane& values = result.pixels_;
    // Mask bytes and pixels run in the same order, and the mask must hold no more entries than the
    // image has pixels. Alpha 0.5 under a mask byte of 51 becomes 0.1.
    for (std::size_t i = 0; i < plane.size(); ++i) {
        values[i * 4 + 3] = values[i * 4 + 3] * static_cast<float>(plane[i]) / 255.0f;
    }
    return result;
}

// Byte 51 becomes 0.2, and eightBit turns each such value back into the byte it came from.
LayerImage LayerImage::fromEightBit(int width, int height, std::span<const std::uint8_t> rgba) {
    checkSize(width, height, rgba.size());
    Plane values(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        values[i] = static_cast<float>(rgba[i]) / 255.0f;
    }
    return LayerImage(width, height, std::move(values));
}

std::vector<std::uint8_t> LayerImage::eightBit() const {
    std::vector<std::uint8_t> bytes(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        float v = pixels_[i];
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN becomes 0 too
        // The clamp above keeps the product within 0 to 255, so the cast cannot wrap. Halves round
        // up: 0.5 gives 127.5 and then 128.
        bytes[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
    return bytes;
}

LayerImage::Mask LayerImage::mask() const {
    Mask result(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (std::size_t i = 0; i < result.size(); ++i) {
        // The comparison is strict, so an alpha of exactly 0.5 stays out. For images loaded from
        // bytes the cut lies between 127 and 128.
        result[i] = pixels_[i * 4 + 3] > 0.5f ? 1 : 0;
    }
    return result;
}

namespace {

// Marks every position of a line within radius of a set position of the input line.
void dilateLine(const std::uint8_t* in, std::uint8_t* out, int count, std::size_t stride, int radius) {
    // The forward pass remembers the latest set position and marks those up to radius after it.
    // The work is linear in count whatever the radius. The output must be a separate, zeroed
    // buffer: marks written into the input would be read as set and spread on.
    int last = -1;
    for (int i = 0; i < count; ++i) {
        if (in[static_cast<std::size_t>(i) * stride]) {
            last = i;
        }
        if (last >= 0 && i - last <= radius) {
            out[static_cast<std::size_t>(i) * stride] = 1;
        }
    }
    // The backward pass covers the positions before a set one. With radius 2 and only position 3
    // set, the forward pass marks 3 to 5 and this one 1 to 3.
    int next = -1;
    for (int i = count - 1; i >= 0; --i) {
        if (in[static_cast<std::size_t>(i) * stride]) {
            next = i;
        }
        if (next >= 0 && next - i <= radius) {
            out[static_cast<std::size_t>(i) * stride] = 1;
        }
    }
}

} // namespace

LayerImage::Mask LayerImage::dilated(const Mask& mask, int width, int height, int radius) {
    if (width < 1 || height < 1 || mask.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw Failure("a mask of " + std::to_string(mask.size()) + " values is not " + sizeText(width, height));
    }
    // The copy keeps its values as they are, while the dilation below writes only 0 and 1 and
    // takes any non-zero input as set.
    if (radius < 1) {
        return mask;
    }
    Mask rows(mask.size(), 0);
    for (int y = 0; y < height; ++y) {
        std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        dilateLine(mask.data() + start, rows.data() + start, width, 1, radius);
    }
    Mask result(mask.size(), 0);
    // The columns are spread from the row result, not from the original mask, which is what fills
    // the square: one pixel with radius 2 becomes a run of 5, then a block of 5 × 5, cut off at
    // the borders. Spreading the original both ways would give a cross.
    for (int x = 0; x < width; ++x) {
        dilateLine(rows.data() + x, result.data() + x, height, static_cast<std::size_t>(width), radius);
    }
    return result;
}

} // namespace korvanta
