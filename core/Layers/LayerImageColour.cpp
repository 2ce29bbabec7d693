// Colour maths of LayerImage: Oklab and its lightness toe, gamut mapping back to sRGB, HSV,
// median colours, percentiles and per-pixel planes.
#include <algorithm>
#include <cmath>

#include "core/Layers/LayerImage.hpp"

namespace korvanta {

namespace {

// Moves colours from gamma-encoded sRGB to Oklab and back, and measures pictures on that scale.
// The way in is decode, then oklab, with toe applied to the lightness where evenly spaced steps
// matter; the way back is toeInverse, then srgbInGamut, which encodes again. Toe lightness and
// plain Oklab lightness share the x slot of a Float3, so a caller has to know which one it holds:
// medianColour returns toe lightness, while oklabPlane and srgbInGamut use the plain one.
constexpr float k1 = 0.206f;
constexpr float k2 = 0.03f;
// Chosen so that both ends of the scale stay fixed: toe(0) is 0 and toe(1) is 1. Changing k1 or k2
// alone keeps this, because k3 follows them.
constexpr float k3 = (1.0f + k1) / (1.0f + k2);

// Values below the threshold, negatives included, take the straight branch, so pow is not given a
// negative base.
float decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float encode(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

// The small tolerance absorbs float rounding in the matrices. Without it colours on the edge of
// the gamut, such as pure white, could be sent through the chroma search.
bool inBox(Float3 rgb) {
    auto inside = [](float v) { return v >= -0.0001f && v <= 1.0001f; };
    return inside(rgb.x) && inside(rgb.y) && inside(rgb.z);
}

} // namespace

// The positive root of the quadratic that toeInverse solves the other way round. It darkens the
// middle: 0.5 becomes about 0.421.
float LayerImage::toe(float x) {
    float u = k3 * x - k1;
    return 0.5f * (u + std::sqrt(u * u + 4.0f * k2 * k3 * x));
}

// The divisor reaches zero at x = -k2, so callers that shift a lightness clamp it to 0 or more
// first.
float LayerImage::toeInverse(float x) { return (x * x + k1 * x) / (k3 * (x + k2)); }

Float3 LayerImage::oklab(Float3 rgb) {
    float r = decode(rgb.x);
    float g = decode(rgb.y);
    float b = decode(rgb.z);
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Float3 LayerImage::linearRGB(Float3 lab) {
    float l = lab.x + 0.3963377774f * lab.y + 0.2158037573f * lab.z;
    float m = lab.x - 0.1055613458f * lab.y - 0.0638541728f * lab.z;
    float s = lab.x - 0.0894841775f * lab.y - 1.2914855480f * lab.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
            -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
            -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

// Keeps lightness and hue and gives up chroma: a and b shrink by one common factor, found in 12
// halvings to within 1/4096. If even the grey of that lightness lies outside, lo stays 0 and the
// final clamp decides.
Float3 LayerImage::srgbInGamut(Float3 lab) {
    Float3 linear = linearRGB(lab);
    if (!inBox(linear)) {
        float lo = 0.0f;
        float hi = 1.0f;
        for (int i = 0; i < 12; ++i) {
            float mid = (lo + hi) / 2.0f;
            if (inBox(linearRGB({lab.x, lab.y * mid, lab.z * mid}))) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // Uses lo, the last factor that tested inside, because hi is known only to be outside.
        linear = linearRGB({lab.x, lab.y * lo, lab.z * lo});
    }
    return {encode(std::clamp(linear.x, 0.0f, 1.0f)), encode(std::clamp(linear.y, 0.0f, 1.0f)),
            encode(std::clamp(linear.z, 0.0f, 1.0f))};
}

Float3 LayerImage::hsv(Float3 rgb) {
    float r = rgb.x, g = rgb.y, b = rgb.z;
    float v = std::max({r, g, b});
    float delta = v - std::min({r, g, b});
    if (delta <= 0.000001f) {
        return {0.0f, 0.0f, v};
    }
    float hue;
    if (v == r) {
        hue = 60.0f * ((g - b) / delta);
    } else if (v == g) {
        hue = 60.0f * ((b - r) / delta + 2.0f);
    } else {
        hue = 60.0f * ((r - g) / delta + 4.0f);
    }
    // Red as the largest channel gives a negative hue when blue exceeds green: (1, 0, 0.5) yields
    // -30, which becomes 330.
    if (hue < 0.0f) {
        hue += 360.0f;
    }
    return {hue, v > 0.0f ? delta / v : 0.0f, v};
}

// Takes the median of toe lightness, a and b separately, so the result need not be the colour of
// an actual pixel. The indices count pixels, not floats, and must lie within the image. Fewer than
// 400 give no answer.
std::optional<Float3> LayerImage::medianColour(const LayerImage& image, const std::vector<int>& indices) {
    if (indices.size() < 400) {
        return std::nullopt;
    }
    Plane ls, as, bs;
    ls.reserve(indices.size());
    as.reserve(indices.size());
    bs.reserve(indices.size());
    const Plane& p = image.pixels();
    for (int index : indices) {
        std::size_t i = static_cast<std::size_t>(index) * 4;
        Float3 lab = oklab({p[i], p[i + 1], p[i + 2]});
        ls.push_back(toe(lab.x));
        as.push_back(lab.y);
        bs.push_back(lab.z);
    }
    std::size_t middle = indices.size() / 2;
    auto median = [middle](Plane& values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
        return values[middle];
    };
    return Float3{median(ls), median(as), median(bs)};
}

// Needs ascending values and interpolates between neighbours: 2 percent of five values is position
// 0.08, so 0.92 of the first plus 0.08 of the second.
float LayerImage::percentile(std::span<const float> sorted, float percent) {
    if (sorted.empty()) {
        throw Failure("a percentile needs at least one value");
    }
    float x = percent / 100.0f * static_cast<float>(sorted.size() - 1);
    x = std::clamp(x, 0.0f, static_cast<float>(sorted.size() - 1));
    std::size_t i = static_cast<std::size_t>(std::floor(x));
    std::size_t j = std::min(i + 1, sorted.size() - 1);
    float f = x - static_cast<float>(i);
    return (1.0f - f) * sorted[i] + f * sorted[j];
}

Plane LayerImage::lightness() const {
    Plane result(pixels_.size() / 4);
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = toe(oklab({pixels_[i * 4], pixels_[i * 4 + 1], pixels_[i * 4 + 2]}).x);
    }
    return result;
}

std::vector<Float3> LayerImage::oklabPlane() const {
    std::vector<Float3> result(pixels_.size() / 4);
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = oklab({pixels_[i * 4], pixels_[i * 4 + 1], pixels_[i * 4 + 2]});
    }
    return result;
}

} // namespace korvanta
