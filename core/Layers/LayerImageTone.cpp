// Tone operations of LayerImage: the tile of a pick, key removal, recolouring, dimmed, toned,
// grey, lifted and inverted copies, and the removal of a colour cast.
#include <algorithm>
#include <cmath>

#include "core/Layers/LayerImage.hpp"

namespace korvanta {

namespace {

// Makes altered copies of a picture; the object itself stays as it is. The methods take a plane of
// four floats per pixel, change it in place or build a new one, and move it into a new LayerImage.
// Recolouring first measures a median colour over solidInside, then shifts or turns the pixels in
// Oklab, with lightness on the toe scale. Key removal instead works in plain RGB distances and on
// neighbourhood sums from boxSums. Operations that depend on a measurement return nothing when the
// picture gives too little to measure or there is nothing to change.
Float3 rgbAt(const Plane& p, std::size_t pixel) {
    return {p[pixel * 4], p[pixel * 4 + 1], p[pixel * 4 + 2]};
}

// Leaves alpha alone; callers that change it write the fourth value themselves.
void setRGB(Plane& p, std::size_t pixel, Float3 c) {
    p[pixel * 4] = c.x;
    p[pixel * 4 + 1] = c.y;
    p[pixel * 4 + 2] = c.z;
}

Float3 clamp01(Float3 c) {
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

// Expects x within 0 to 1 and flattens out at both ends: 0.25 gives about 0.156, 0.5 stays 0.5.
float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// Lets thresholds be stated in 8-bit steps although the planes hold floats.
float roundedByte(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

// Shifts the lightness by to.Lr − from.Lr and turns hue and chroma from one colour to the other
// (or shifts a and b, for a grey source), on every pixel that is not fully transparent.
LayerImage recolouredFromTo(const LayerImage& image, Float3 from, Float3 to) {
    Plane p = image.pixels();
    float cf = std::hypot(from.y, from.z);
    float cosine = 1, sine = 0, k = 1;
    // A nearly grey source has no reliable hue to turn from, and dividing by its tiny chroma would
    // blow up k.
    if (cf > 0.01f) {
        // Only the cosine and sine are used, so a difference of a full turn does no harm. From (a,
        // b) = (0.1, 0) to (0, 0.05) is a quarter turn with k = 0.5, which takes a pixel at (0.2,
        // 0) to (0, 0.1).
        float theta = std::atan2(to.z, to.y) - std::atan2(from.z, from.y);
        cosine = std::cos(theta);
        sine = std::sin(theta);
        k = std::hypot(to.y, to.z) / cf;
    }
    for (std::size_t i = 0; i < p.size() / 4; ++i) {
        if (!(p[i * 4 + 3] > 0.0f)) {
            continue;
        }
        Float3 lab = LayerImage::oklab(rgbAt(p, i));
        float a, b;
        if (cf > 0.01f) {
            a = k * (cosine * lab.y - sine * lab.z);
            b = k * (sine * lab.y + cosine * lab.z);
        } else {
            a = lab.y + (to.y - from.y);
            b = lab.z + (to.z - from.z);
        }
        // Both x values are toe lightness, so the shift is added on that scale. The lower bound
        // keeps toeInverse away from its pole.
        float lr = std::max(LayerImage::toe(lab.x) + (to.x - from.x), 0.0f);
        setRGB(p, i, LayerImage::srgbInGamut({LayerImage::toeInverse(lr), a, b}));
    }
    return LayerImage(image.width(), image.height(), std::move(p));
}

// Takes the shorter way round the circle: 350 and 10 are 20 apart, not 340. Both hues must lie
// between 0 and 360.
float hueDistance(float a, float b) {
    float d = std::fabs(a - b);
    return std::min(d, 360.0f - d);
}

} // namespace

LayerImage::TileCut LayerImage::tile(const LayerImage& pick) {
    // The threshold lies midway between the byte levels 128 and 129, so an alpha that came from 8
    // bits cannot fall exactly on it.
    auto bounds = pick.alphaBounds(128.5f / 255.0f);
    if (!bounds) {
        throw Failure("the pick has no tile: no pixel is more than half opaque");
    }
    LayerImage crop = pick.cropped(*bounds);
    // Both sizes are made from the crop itself, so the smaller loss of one resize is not carried
    // into the other.
    return TileCut{crop.resized(tileSide, tileSide), crop.resized(referenceSide, referenceSide)};
}

// Averages the pixels closer than 0.2 to the expected colour, 0.04 being that distance squared.
// This finds the key as it was really painted; without a single match the expected colour is
// returned.
Float3 LayerImage::keyColour(Float3 near) const {
    double sum[3] = {0, 0, 0};
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels_.size() / 4; ++i) {
        Float3 c = rgbAt(pixels_, i);
        if ((c - near).lengthSquared() < 0.04f) {
            sum[0] += c.x;
            sum[1] += c.y;
            sum[2] += c.z;
            ++count;
        }
    }
    if (count == 0) {
        return near;
    }
    return {static_cast<float>(sum[0] / static_cast<double>(count)), static_cast<float>(sum[1] / static_cast<double>(count)),
            static_cast<float>(sum[2] / static_cast<double>(count))};
}

// Sums a square window of 2 * radius + 1 pixels around every pixel, first along rows, then along
// columns, so the cost does not grow with the radius. Windows are cut off at the edges, and the
// results are sums, not means: callers put a weight in a channel of its own and divide by its sum.
Plane LayerImage::boxSums(const Plane& plane, int channels, int width, int height, int radius) {
    const std::size_t n = static_cast<std::size_t>(channels);
    if (channels < 1 || width < 1 || height < 1 ||
        plane.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * n) {
        throw Failure("a plane of " + std::to_string(plane.size()) + " values is not " + std::to_string(width) + "x" +
                      std::to_string(height) + " with " + std::to_string(channels) + " channels");
    }
    radius = std::max(radius, 0);
    Plane scratch(plane.size());
    Plane out(plane.size());
    // Doubles keep the rounding error of repeated adding and subtracting small. The buffer is
    // shared by all passes, so each pass has to clear it first.
    std::vector<double> sum(n);
    // One running-sum pass along a line of count pixels, stride values apart.
    auto pass = [&](const float* in, float* to, int count, std::size_t stride) {
        std::fill(sum.begin(), sum.end(), 0.0);
        // Loads the first radius pixels, since the main loop adds only the one at x + radius. With
        // radius 2 and five pixels, the sum at x = 0 covers 0 to 2, and at x = 3, where only pixel
        // 0 is dropped, 1 to 4.
        for (int x = 0; x < std::min(radius, count); ++x) {
            for (std::size_t c = 0; c < n; ++c) {
                sum[c] += in[static_cast<std::size_t>(x) * stride + c];
            }
        }
        for (int x = 0; x < count; ++x) {
            int add = x + radius;
            int drop = x - radius - 1;
            for (std::size_t c = 0; c < n; ++c) {
                if (add < count) {
                    sum[c] += in[static_cast<std::size_t>(add) * stride + c];
                }
                if (drop >= 0) {
                    sum[c] -= in[static_cast<std::size_t>(drop) * stride + c];
                }
                to[static_cast<std::size_t>(x) * stride + c] = static_cast<float>(sum[c]);
            }
        }
    };
    for (int y = 0; y < height; ++y) {
        std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * n;
        pass(plane.data() + start, scratch.data() + start, width, n);
    }
    // The column pass reads the row sums, with a whole row as its stride.
    for (int x = 0; x < width; ++x) {
        std::size_t start = static_cast<std::size_t>(x) * n;
        pass(scratch.data() + start, out.data() + start, height, static_cast<std::size_t>(width) * n);
    }
    return out;
}

// Scales the neighbourhoods with the picture width, in whole pixels: 400 gives 1, 1 and 2, 1024
// gives 1, 4 and 4, 2048 gives 3, 8 and 8. The second is never below the first.
std::array<int, 3> LayerImage::keyRadii(int width) {
    const int r1 = width >= 600 ? width / 600 : 1;
    return {r1, std::max(r1, width / 256), width >= 512 ? width / 256 : 2};
}

// Works from the sure to the unsure. Pixels far from the key are solid and only lose their magenta
// tinge near it; pixels beside them take their colour and get an alpha from the mix; the rest are
// unmixed from the key alone. The handled mask marks what the first two stages settled, so the
// later loops leave it alone.
LayerImage LayerImage::unkeyedMagenta() const {
    const int w = width_;
    const std::size_t count = pixels_.size() / 4;
    const Float3 key = keyColour({1.0f, 0.0f, 1.0f});
    Plane distance(count);
    Mask solid(count), keySide(count);
    for (std::size_t i = 0; i < count; ++i) {
        distance[i] = (rgbAt(pixels_, i) - key).length();
        solid[i] = distance[i] >= 0.75f ? 1 : 0;
        keySide[i] = solid[i] ? 0 : 1;
    }
    const auto [r1, r2, r3] = keyRadii(w);

    const Mask nearKey1 = dilated(keySide, width_, height_, r1);
    const Mask nearKey2 = dilated(keySide, width_, height_, r2);
    // Holds only solid pixels away from the key, whose colour is least mixed with it. The fourth
    // channel is 1 for them, so its box sum counts them.
    Plane corePlane(count * 4, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        if (solid[i] && !nearKey1[i]) {
            Float3 c = rgbAt(pixels_, i);
            corePlane[i * 4] = c.x;
            corePlane[i * 4 + 1] = c.y;
            corePlane[i * 4 + 2] = c.z;
            corePlane[i * 4 + 3] = 1.0f;
        }
    }
    const Plane s1 = boxSums(corePlane, 4, width_, height_, r1 + 2);

    Plane out = pixels_;
    Mask handled(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!solid[i]) {
            continue;
        }
        handled[i] = 1;
        // Solid pixels farther from the key keep their colour and their alpha.
        if (!nearKey2[i]) {
            continue;
        }
        Float3 src = rgbAt(pixels_, i);
        out[i * 4 + 3] = 1.0f;
        float weight = s1[i * 4 + 3];
        float t = 1.0f;
        Float3 c = src;
        // Fewer than three core pixels nearby give no usable mean; then t stays 1 and the whole
        // spill is taken out.
        if (weight >= 3.0f) {
            Float3 mean = Float3{s1[i * 4], s1[i * 4 + 1], s1[i * 4 + 2]} / weight;
            // Measures how far the pixel departs from its surroundings: 0 up to a distance of
            // 0.08, 1 from 0.20 on, and 0.5 at 0.14. A pixel like its neighbours is thus spared
            // the spill removal, so that pink or purple artwork keeps its colour.
            t = smoothstep(std::clamp(((src - mean).length() - 0.08f) / 0.12f, 0.0f, 1.0f));
            bool core = !nearKey1[i];
            // Core pixels keep their own colour, while those next to the key are pulled towards
            // the mean, the more so the closer they already are to it.
            c = core ? src : mean + (src - mean) * t;
        }
        // Magenta shows as red and blue both exceeding green. For (0.8, 0.3, 0.6) the spill is
        // 0.3, and with t = 1 the result is (0.5, 0.3, 0.3).
        float spill = std::max(std::min(c.x, c.z) - c.y, 0.0f);
        setRGB(out, i, {c.x - t * spill, c.y, c.z - t * spill});
    }

    // Filled from out rather than pixels_, so the edge pixels below inherit colours whose spill
    // has already been reduced. This loop therefore has to follow the one above.
    Plane solidPlane(count * 4, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        if (solid[i]) {
            solidPlane[i * 4] = out[i * 4];
            solidPlane[i * 4 + 1] = out[i * 4 + 1];
            solidPlane[i * 4 + 2] = out[i * 4 + 2];
            solidPlane[i * 4 + 3] = 1.0f;
        }
    }
    const Plane s2 = boxSums(solidPlane, 4, width_, height_, r1);
    for (std::size_t i = 0; i < count; ++i) {
        if (solid[i] || s2[i * 4 + 3] < 1.0f) {
            continue;
        }
        Float3 c = Float3{s2[i * 4], s2[i * 4 + 1], s2[i * 4 + 2]} / s2[i * 4 + 3];
        Float3 along = c - key;
        float lengthSquared = along.lengthSquared();
        // A neighbouring colour within 0.3 of the key gives too short a line to measure along;
        // such pixels are left to the next loop.
        if (lengthSquared > 0.09f) {
            Float3 src = rgbAt(pixels_, i);
            setRGB(out, i, c);
            // The share of the way from the key to the solid colour is the alpha. With key (1, 0,
            // 1) and solid black, a pixel of (0.5, 0, 0.5) gets 1 / 2 = 0.5.
            out[i * 4 + 3] = std::clamp(Float3::dot(along, src - key) / lengthSquared, 0.0f, 1.0f);
            handled[i] = 1;
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (handled[i]) {
            continue;
        }
        Float3 src = rgbAt(pixels_, i);
        // Rises from 0 at a distance of 0.25 to 1 at 0.75, the limit for solid pixels, so the two
        // groups meet without a jump.
        float a = std::clamp(2.0f * (distance[i] - 0.25f), 0.0f, 1.0f);
        // Solves src = a * colour + (1 - a) * key for the colour. The floor on the divisor covers
        // pixels with an alpha of 0.
        setRGB(out, i, clamp01((src - key * (1.0f - a)) / std::max(a, 0.001f)));
        out[i * 4 + 3] = a;
    }

    // Needs the final alphas, so it comes after all three stages. Only pixels from the last of
    // them can still lose spill here.
    Mask clearish(count);
    for (std::size_t i = 0; i < count; ++i) {
        clearish[i] = out[i * 4 + 3] < 0.5f ? 1 : 0;
    }
    const Mask despill = dilated(clearish, width_, height_, r3);
    for (std::size_t i = 0; i < count; ++i) {
        if (despill[i] && !handled[i]) {
            Float3 c = rgbAt(out, i);
            float spill = std::max(std::min(c.x, c.z) - c.y, 0.0f);
            setRGB(out, i, {c.x - spill, c.y, c.z - spill});
        }
    }
    return LayerImage(width_, height_, std::move(out));
}

// Treats the brightest channel as coverage over black and divides it out of the colour: (0.51,
// 0.255, 0) becomes (1, 0.5, 0) with an alpha of 0.5. Levels up to 0.02 become fully transparent,
// and the former alpha is replaced.
LayerImage LayerImage::unkeyedBlack() const {
    Plane out = pixels_;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        float v = std::max({out[i], out[i + 1], out[i + 2]});
        float d = std::max(v, 0.001f);
        for (std::size_t c = 0; c < 3; ++c) {
            out[i + c] = std::clamp(out[i + c] / d, 0.0f, 1.0f);
        }
        out[i + 3] = std::clamp((v - 0.02f) / 0.98f, 0.0f, 1.0f);
    }
    return LayerImage(width_, height_, std::move(out));
}

bool LayerImage::hasAlpha() const {
    float least = 1.0f;
    for (std::size_t i = 3; i < pixels_.size(); i += 4) {
        least = std::min(least, pixels_[i]);
    }
    // Alphas of 250 and above still count as opaque, so slight noise does not make a picture
    // transparent.
    return roundedByte(least) < 250.0f;
}

bool LayerImage::isOnMagenta() const {
    if (hasAlpha()) {
        return false;
    }
    std::size_t hits = 0;
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        if (roundedByte(pixels_[i]) >= 221.0f && roundedByte(pixels_[i + 1]) <= 39.0f &&
            roundedByte(pixels_[i + 2]) >= 221.0f) {
            ++hits;
        }
    }
    // More than a fifth of the picture has to be close to pure magenta.
    return static_cast<double>(hits) > 0.2 * static_cast<double>(width_) * static_cast<double>(height_);
}

LayerImage LayerImage::greyed() const {
    Plane out = pixels_;
    for (std::size_t i = 0; i < out.size() / 4; ++i) {
        float g = std::clamp(Float3::dot(luma, rgbAt(out, i)), 0.0f, 1.0f);
        setRGB(out, i, {g, g, g});
    }
    return LayerImage(width_, height_, std::move(out));
}

// Gives the pixel indices of the opaque interior, leaving out a band of 6 along the mask's
// outside, so that mixed edge colours do not sway the medians.
std::vector<int> LayerImage::solidInside() const {
    Mask outside = mask();
    for (auto& value : outside) {
        value = value ? 0 : 1;
    }
    const Mask near = dilated(outside, width_, height_, 6);
    std::vector<int> result;
    for (std::size_t i = 0; i < near.size(); ++i) {
        if (pixels_[i * 4 + 3] > 0.99f && !near[i]) {
            result.push_back(static_cast<int>(i));
        }
    }
    return result;
}

// Moves the median colour onto that of the reference by a plain offset, without the turn in hue
// that recoloured uses. The reference is read at this picture's indices, so it must have the same
// dimensions for the two medians to describe the same places.
std::optional<LayerImage::Matched> LayerImage::matched(const LayerImage& reference) const {
    const std::vector<int> indices = solidInside();
    auto from = medianColour(*this, indices);
    auto to = medianColour(reference, indices);
    if (!from || !to) {
        return std::nullopt;
    }
    const Float3 shift = *to - *from;
    Plane p = pixels_;
    for (std::size_t i = 0; i < p.size() / 4; ++i) {
        if (!(p[i * 4 + 3] > 0.0f)) {
            continue;
        }
        Float3 lab = oklab(rgbAt(p, i));
        float lr = std::max(toe(lab.x) + shift.x, 0.0f);
        setRGB(p, i, srgbInGamut({toeInverse(lr), lab.y + shift.y, lab.z + shift.z}));
    }
    return Matched{LayerImage(width_, height_, std::move(p)), shift};
}

std::optional<LayerImage> LayerImage::recoloured(const LayerImage& reference) const {
    const std::vector<int> indices = solidInside();
    auto from = medianColour(*this, indices);
    auto to = medianColour(reference, indices);
    if (!from || !to) {
        return std::nullopt;
    }
    return recolouredFromTo(*this, *from, *to);
}

std::optional<LayerImage> LayerImage::recolouredToColour(Float3 colour) const {
    auto from = medianColour(*this, solidInside());
    if (!from) {
        return std::nullopt;
    }
    Float3 to = oklab(colour);
    // medianColour returns toe lightness, so the target has to be on the same scale before the two
    // are subtracted.
    to.x = toe(to.x);
    return recolouredFromTo(*this, *from, to);
}

// Starts from premultiplied values and then sets alpha to 1, which amounts to laying the picture
// over black before scaling it.
LayerImage LayerImage::dimmed(float factor) const {
    Plane p = premultiplied();
    for (std::size_t i = 0; i < p.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            p[i + c] = std::clamp(p[i + c] * factor, 0.0f, 1.0f);
        }
        p[i + 3] = 1.0f;
    }
    return LayerImage(width_, height_, std::move(p));
}

// Paints the picture in shades of one colour: a pixel of average brightness gets exactly the tone,
// one at 1.5 times the average gets 1.5 times the tone, and the factor stops at 2. The result is
// opaque.
LayerImage LayerImage::toned(Float3 tone) const {
    const std::size_t count = pixels_.size() / 4;
    Plane ys(count);
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ys[i] = 0.2126f * pixels_[i * 4] + 0.7152f * pixels_[i * 4 + 1] + 0.0722f * pixels_[i * 4 + 2];
        total += ys[i];
    }
    const float mean = std::max(static_cast<float>(total / static_cast<double>(count)), 0.0001f);
    Plane out(pixels_.size());
    for (std::size_t i = 0; i < count; ++i) {
        setRGB(out, i, clamp01(tone * std::min(ys[i] / mean, 2.0f)));
        out[i * 4 + 3] = 1.0f;
    }
    return LayerImage(width_, height_, std::move(out));
}

// Returns nothing when the cast is too pale to have a clear hue, when the picture is itself
// largely of that hue, or when no pixel was changed.
std::optional<LayerImage> LayerImage::withoutCast(Float3 cast) const {
    const Float3 castHSV = hsv(cast);
    if (castHSV.y <= 0.2f) {
        return std::nullopt;
    }
    const std::size_t count = pixels_.size() / 4;
    std::size_t surveyed = 0, coloured = 0, nearHue = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(pixels_[i * 4 + 3] > 0.5f)) {
            continue;
        }
        ++surveyed;
        Float3 c = rgbAt(pixels_, i);
        float spread = std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z});
        Float3 h = hsv(c);
        if (spread > 0.000001f && h.z > 0.04f && h.y > 0.25f) {
            ++coloured;
            if (hueDistance(h.x, castHSV.x) < 35.0f) {
                ++nearHue;
            }
        }
    }
    // Tells a cast from a subject of that colour. With 900 pixels surveyed, 400 coloured and 250
    // of those near the hue, both tests hold and the picture is left alone.
    if (coloured > surveyed / 3 && 2 * nearHue > coloured) {
        return std::nullopt;
    }
    Plane p = pixels_;
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(p[i * 4 + 3] > 0.0f)) {
            continue;
        }
        Float3 h = hsv(rgbAt(p, i));
        float delta = hueDistance(h.x, castHSV.x);
        if (!(h.y > 0.05f) || !(delta < 35.0f)) {
            continue;
        }
        // Saturation falls with closeness to the cast: a pixel of exactly that hue turns grey, one
        // 17.5 degrees away keeps half, and at 35 degrees nothing is lost, so no visible border
        // arises there.
        float s = h.y * delta / 35.0f;
        // Turns HSV back into RGB, with 5, 3 and 1 selecting red, green and blue. Hue and value
        // stay as they were.
        auto channel = [&](float n) {
            float k = std::fmod(n + h.x / 60.0f, 6.0f);
            return h.z - h.z * s * std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
        };
        setRGB(p, i, {channel(5.0f), channel(3.0f), channel(1.0f)});
        changed = true;
    }
    if (!changed) {
        return std::nullopt;
    }
    return LayerImage(width_, height_, std::move(p));
}

// Makes a light grey version with levels from 0.62 to 1, stretched over the brightness range of
// the pixels more than half opaque. Alpha is kept.
LayerImage LayerImage::lifted() const {
    const std::size_t count = pixels_.size() / 4;
    Plane ys(count);
    Plane solid;
    for (std::size_t i = 0; i < count; ++i) {
        ys[i] = Float3::dot(luma, rgbAt(pixels_, i));
        if (pixels_[i * 4 + 3] > 0.5f) {
            solid.push_back(ys[i]);
        }
    }
    float base = 0.0f;
    float span = 1.0f;
    if (!solid.empty()) {
        // percentile relies on ascending order. Cutting 2 percent at both ends keeps a few stray
        // pixels from setting the range.
        std::sort(solid.begin(), solid.end());
        float lo = percentile(solid, 2.0f);
        float hi = percentile(solid, 98.0f);
        span = std::max(hi - lo, 0.2f);
        // Centres a widened range on the measured one: 0.5 to 0.56 becomes a span of 0.2 from
        // 0.43, so a flat picture is not stretched to full contrast. Without widening the base is
        // simply lo.
        base = (lo + hi) / 2.0f - span / 2.0f;
    }
    Plane out = pixels_;
    for (std::size_t i = 0; i < count; ++i) {
        float t = (ys[i] - base) / span;
        float g = t <= 0.0f ? 0.62f : 0.62f + 0.38f * std::min(t, 1.0f);
        setRGB(out, i, {g, g, g});
    }
    return LayerImage(width_, height_, std::move(out));
}

LayerImage LayerImage::inverted() const {
    Plane out = pixels_;
    for (std::size_t i = 0; i < out.size() / 4; ++i) {
        Float3 lab = oklab(rgbAt(out, i));
        // Flips lightness on the toe scale, where the middle is closer to the perceived one, and
        // keeps a and b, so hues survive where a plain RGB inversion would swap them.
        setRGB(out, i, srgbInGamut({toeInverse(1.0f - toe(lab.x)), lab.y, lab.z}));
    }
    return LayerImage(width_, height_, std::move(out));
}

} // namespace korvanta
