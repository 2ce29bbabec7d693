/*
 * Compares a render with a pick along the edges and inside the fills of a stack of layers. The
 * layers are walked from the top down while a mask of what lies above grows, so each one is
 * measured where it shows. Outline points with normals and fill pixels are chosen once from the
 * layer's alpha, and both images are then read at those same places. The readings are grouped into
 * blocks, reduced to medians, paired, and judged into the worst pair and a box round the flagged
 * blocks.
 */
#include "core/Layers/LayerEdge.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvanta {

namespace {

// An outline pixel with its unit normal, which points out of the layer: distances along it are
// positive outside and negative inside.
struct Point {
    int x = 0;
    int y = 0;
    float nx = 0;
    float ny = 0;
};

// What one image shows of one layer.
struct Reads {
    // Distance in pixels from the point to the image's own edge along the normal. This list, band
    // and wobble run parallel to the points, with an empty entry where no value was found.
    std::vector<std::optional<float>> offset;
    std::vector<std::optional<float>> band;
    // Parallel to the fill pixels, not to the points.
    Plane grain;
    std::vector<std::optional<float>> wobble;
};

// Bilinear read of a side × side plane with the coordinates clamped to the frame and the lower
// indices to side − 2.
float bilinear(const Plane& plane, int side, float u, float v) {
    const float top = static_cast<float>(side - 1);
    u = std::clamp(u, 0.0f, top);
    v = std::clamp(v, 0.0f, top);
    // Holding the index at side − 2 keeps x0 + 1 in the frame; at u = side − 1 the fraction
    // becomes 1 and the last pixel is read whole. This needs a side of at least 2, which measure()
    // checks.
    const int x0 = std::min(static_cast<int>(std::floor(u)), side - 2);
    const int y0 = std::min(static_cast<int>(std::floor(v)), side - 2);
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    auto at = [&](int x, int y) { return plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)]; };
    return (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) + (1 - fx) * fy * at(x0, y0 + 1) +
           fx * fy * at(x0 + 1, y0 + 1);
}

// Keeps solid pixels with a non-solid neighbour that are visible and backed by an opaque body. The
// normal comes from box-summed alpha, which gives a steadier direction than single pixels. There
// is at most one point a pixel, which read() relies on when it writes them into planes.
std::vector<Point> outlinePoints(const Plane& alpha, const LayerImage::Mask& solid, int side,
                                 const LayerImage::Mask& inside, const LayerImage::Mask& nearAbove) {
    const Plane sums = LayerImage::boxSums(alpha, 1, side, side, 2);
    auto index = [side](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x); };
    std::vector<Point> points;
    for (int y = 1; y <= side - 2; ++y) {
        for (int x = 1; x <= side - 2; ++x) {
            const std::size_t p = index(x, y);
            if (!solid[p]) {
                continue;
            }
            if (solid[index(x - 1, y)] && solid[index(x + 1, y)] && solid[index(x, y - 1)] && solid[index(x, y + 1)]) {
                continue;
            }
            if (!inside[p] || nearAbove[p]) {
                continue;
            }
            const float gx = sums[index(x + 1, y)] - sums[index(x - 1, y)];
            const float gy = sums[index(x, y + 1)] - sums[index(x, y - 1)];
            const float g = std::sqrt(gx * gx + gy * gy);
            // Flat alpha gives no direction; the negated test also turns away a NaN before the
            // division.
            if (!(g > 0.001f)) {
                continue;
            }
            // Alpha rises inwards, so the negated gradient points outwards.
            const float nx = -gx / g;
            const float ny = -gy / g;
            // Three pixels inwards the layer must be almost opaque, which drops thin strokes and
            // soft edges that have no inner side to read.
            if (bilinear(alpha, side, static_cast<float>(x) - 3 * nx, static_cast<float>(y) - 3 * ny) < 0.9f) {
                continue;
            }
            points.push_back(Point{x, y, nx, ny});
        }
    }
    return points;
}

Reads read(const std::vector<Point>& points, const std::vector<int>& fill, const Plane& lightness, int side) {
    Reads reads;
    reads.offset.resize(points.size());
    reads.band.resize(points.size());
    float profile[41];
    // Mean of the profile at the distances ts, interpolated between samples: t = −5.25 gives q =
    // 9.5, halfway between samples 9 and 10. Distances past ±10 take the end sample.
    auto level = [&profile](std::initializer_list<float> ts) {
        float sum = 0;
        for (float t : ts) {
            const float q = std::clamp((t + 10.0f) * 2.0f, 0.0f, 40.0f);
            const int k = std::min(static_cast<int>(std::floor(q)), 39);
            const float f = q - static_cast<float>(k);
            sum += (1 - f) * profile[k] + f * profile[k + 1];
        }
        return sum / static_cast<float>(ts.size());
    };
    for (std::size_t n = 0; n < points.size(); ++n) {
        const Point& p = points[n];
        // Samples lie half a pixel apart, from 10 pixels inside (k = 0) through the point itself
        // (k = 20) to 10 outside (k = 40).
        for (int k = 0; k <= 40; ++k) {
            const float t = static_cast<float>(k - 20) / 2.0f;
            profile[k] = bilinear(lightness, side, static_cast<float>(p.x) + p.nx * t, static_cast<float>(p.y) + p.ny * t);
        }
        const float inner = level({-6.0f, -5.5f, -5.0f});
        const float outer = level({5.0f, 5.5f, 6.0f});
        // With so little lightness between the two sides a halfway level marks no edge, so the
        // point gets neither offset nor band in this image.
        if (std::fabs(inner - outer) < 0.04f) {
            continue;
        }
        const float mid = (inner + outer) / 2.0f;
        std::optional<float> offset;
        // Searches from 5 pixels inside to 5 outside and keeps the crossing nearest the point; on
        // a tie the inner one stays.
        for (int k = 10; k <= 29; ++k) {
            const float a = profile[k] - mid;
            const float b = profile[k + 1] - mid;
            if ((a <= 0 && b > 0) || (a > 0 && b <= 0)) {
                // The quotient is the crossing's share of the half-pixel step: k = 20 with a = 0.1
                // and b = −0.1 gives 0.5, so t = 0.25. Opposite signs keep a − b from being zero.
                const float t = (static_cast<float>(k - 20) + a / (a - b)) / 2.0f;
                if (!offset || std::fabs(t) < std::fabs(*offset)) {
                    offset = t;
                }
            }
        }
        if (!offset) {
            continue;
        }
        const float o = *offset;
        reads.offset[n] = o;
        // A rim just inside the edge against the body deeper in: positive when lighter, negative
        // when darker. Counting from the edge found in this image keeps a slightly shifted edge
        // from reading as a rim.
        reads.band[n] = 100.0f * (level({o - 1.0f, o - 1.5f, o - 2.0f, o - 2.5f}) - level({o - 4.0f, o - 5.0f, o - 6.0f}));
    }

    // Grain: each fill pixel's departure from the mean of its clipped 5 × 5 window.
    const Plane sums = LayerImage::boxSums(lightness, 1, side, side, 2);
    reads.grain.reserve(fill.size());
    for (int index : fill) {
        const int x = index % side;
        const int y = index / side;
        // The window holds 25 pixels in the open, 15 along a side of the frame and 9 in a corner;
        // a fixed 25 would make border pixels look grainy.
        const int count = (std::min(x + 2, side - 1) - std::max(x - 2, 0) + 1) * (std::min(y + 2, side - 1) - std::max(y - 2, 0) + 1);
        const auto i = static_cast<std::size_t>(index);
        reads.grain.push_back(100.0f * (lightness[i] - sums[i] / static_cast<float>(count)));
    }

    // Wobble: the deviation of each edge position from the local mean edge along the normal, less
    // the local mean deviation.
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    // Three values a pixel: the edge's x, its y and a 1 to count it, so one box sum gives both the
    // totals and their divisor.
    Plane edges(count * 3, 0.0f);
    auto pixel = [side](const Point& p) { return static_cast<std::size_t>(p.y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(p.x); };
    for (std::size_t n = 0; n < points.size(); ++n) {
        if (!reads.offset[n]) {
            continue;
        }
        const Point& p = points[n];
        const std::size_t i = pixel(p);
        edges[i * 3] = static_cast<float>(p.x) + p.nx * *reads.offset[n];
        edges[i * 3 + 1] = static_cast<float>(p.y) + p.ny * *reads.offset[n];
        edges[i * 3 + 2] = 1.0f;
    }
    const Plane edgeSums = LayerImage::boxSums(edges, 3, side, side, 5);
    std::vector<std::optional<float>> deviation(points.size());
    Plane deviations(count * 2, 0.0f);
    for (std::size_t n = 0; n < points.size(); ++n) {
        const std::size_t i = pixel(points[n]);
        // Fewer than five edges in the window give no steady mean, so the point gets no wobble.
        if (!reads.offset[n] || edgeSums[i * 3 + 2] < 5.0f) {
            continue;
        }
        const Point& p = points[n];
        const float meanX = edgeSums[i * 3] / edgeSums[i * 3 + 2];
        const float meanY = edgeSums[i * 3 + 1] / edgeSums[i * 3 + 2];
        const float dev = p.nx * (edges[i * 3] - meanX) + p.ny * (edges[i * 3 + 1] - meanY);
        deviation[n] = dev;
        deviations[i * 2] = dev;
        deviations[i * 2 + 1] = 1.0f;
    }
    const Plane deviationSums = LayerImage::boxSums(deviations, 2, side, side, 5);
    reads.wobble.resize(points.size());
    for (std::size_t n = 0; n < points.size(); ++n) {
        if (!deviation[n]) {
            continue;
        }
        const std::size_t i = pixel(points[n]);
        // On a curve the local mean lies on the hollow side, so neighbours share a similar
        // deviation; taking its mean away leaves the jaggedness. The divisor is at least 1, as the
        // point itself is in the window.
        reads.wobble[n] = *deviation[n] - deviationSums[i * 2] / deviationSums[i * 2 + 1];
    }
    return reads;
}

using Blocks = std::map<int, std::vector<float>>;
using Pairs = std::map<int, std::pair<double, double>>;

// Sorts values into blocks numbered row by row; positions[i] is the pixel index of values[i], and
// size asks for magnitudes. With a side of 1024 there are 16 blocks a row, so pixel (130, 70) goes
// to block 1 × 16 + 2 = 18.
template <typename Values>
Blocks gather(const Values& values, const std::vector<std::size_t>& positions, bool size, int side) {
    // Rounded up so that a narrower last column has keys of its own; blockBox() must divide the
    // same way.
    const int perRow = (side + LayerEdge::block - 1) / LayerEdge::block;
    Blocks blocks;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::optional<float> value = values[i];
        if (!value) {
            continue;
        }
        const int x = static_cast<int>(positions[i] % static_cast<std::size_t>(side));
        const int y = static_cast<int>(positions[i] / static_cast<std::size_t>(side));
        blocks[(y / LayerEdge::block) * perRow + x / LayerEdge::block].push_back(size ? std::fabs(*value) : *value);
    }
    return blocks;
}

// Takes the upper of the two middle values for an even count. The list must not be empty, which
// the least counts given to pair() ensure.
double median(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]);
}

// Keeps a block only where both images have enough values in it, so no verdict rests on a few
// pixels or on one image alone. The render goes first and the pick second, as judge() and the
// rules expect.
Pairs pair(const Blocks& first, const Blocks& second, std::size_t least) {
    Pairs pairs;
    for (const auto& [key, values] : first) {
        auto other = second.find(key);
        if (values.size() >= least && other != second.end() && other->second.size() >= least) {
            pairs[key] = {median(values), median(other->second)};
        }
    }
    return pairs;
}

// The worst block's values and the box round the flagged blocks. The worst block need not be
// flagged, so the values can be set without a box.
struct Verdict {
    std::optional<double> render;
    std::optional<double> pick;
    std::optional<LayerBox> box;
};

// Equal scores go to the higher render value and then to the lower key, as the map runs in key
// order. Flagging is separate from the search for the worst: each considered block that passes
// flag widens the box.
template <typename Considered, typename Criterion, typename Flag>
Verdict judge(const Pairs& pairs, Considered considered, Criterion criterion, Flag flag, int side) {
    Verdict verdict;
    std::optional<std::pair<int, std::pair<double, double>>> worst;
    for (const auto& [key, values] : pairs) {
        const auto [r, p] = values;
        if (!considered(r, p)) {
            continue;
        }
        if (!worst) {
            worst = {key, values};
        } else {
            const double c = criterion(r, p);
            const double best = criterion(worst->second.first, worst->second.second);
            if (c > best || (c == best && r > worst->second.first)) {
                worst = {key, values};
            }
        }
        if (flag(r, p)) {
            const LayerBox box = LayerEdge::blockBox(key, side);
            if (!verdict.box) {
                verdict.box = box;
            } else {
                LayerBox& u = *verdict.box;
                u = {std::min(u.x0, box.x0), std::min(u.y0, box.y0), std::max(u.x1, box.x1), std::max(u.y1, box.y1)};
            }
        }
    }
    if (worst) {
        verdict.render = worst->second.first;
        verdict.pick = worst->second.second;
    }
    return verdict;
}

} // namespace

// At p = 0.05 the ratio asks for r of about 0.15, while at p = 0.02 the floor of 0.12 decides.
// From shapeOutline upwards nothing is flagged as rough.
bool LayerEdge::rough(double r, double p) { return p <= plainOutline && r >= roughOutline && r < shapeOutline && r >= roughRatio * p; }
// Where the pick has a rim of its own, light or dark, the block is left out of the comparison.
bool LayerEdge::judgedForBand(double p) { return std::fabs(p) < plainBand; }
// Works in both directions: at p = 1 both r = 13 and r = −11 are banded.
bool LayerEdge::banded(double r, double p) { return judgedForBand(p) && std::fabs(r - p) >= bandMargin; }
// Below p = 1 the margin decides (p = 0.5 needs r = 2.5), above it the ratio does (p = 2 needs r =
// 6).
bool LayerEdge::mottled(double r, double p) { return r >= fillRatio * p && r >= p + fillMargin; }

// Undoes the key made by gather() and cuts the box to the frame: with a side of 100 there are 2
// blocks a row, and key 3 is the box from (64, 64) to (100, 100).
LayerBox LayerEdge::blockBox(int key, int side) {
    const int perRow = (side + block - 1) / block;
    const int x0 = (key % perRow) * block;
    const int y0 = (key / perRow) * block;
    return LayerBox{x0, y0, std::min(side, x0 + block), std::min(side, y0 + block)};
}

// The first layer's side sets the frame for the rest. The measures come back in the order of the
// layers, though the work runs from the top one down.
std::vector<LayerEdge::Measure> LayerEdge::measure(const LayerImage& givenPick, const LayerImage& givenRender,
                                                   const std::vector<std::pair<std::string, LayerImage>>& layers) {
    std::vector<Measure> result;
    if (layers.empty()) {
        return result;
    }
    const int side = layers.front().second.width();
    for (const auto& [name, image] : layers) {
        if (image.width() != side || image.height() != side || side < 2) {
            throw LayerImage::Failure("the layer " + name + " is " + std::to_string(image.width()) + "x" +
                                      std::to_string(image.height()) + ", not " + std::to_string(side) + " px");
        }
    }
    auto fitted = [side](const LayerImage& image) {
        return image.width() == side && image.height() == side ? image : image.resized(side, side);
    };
    const LayerImage pick = fitted(givenPick);
    const LayerImage render = fitted(givenRender);
    const Plane pickL = pick.lightness();
    const Plane renderL = render.lightness();
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    LayerImage::Mask notOpaque(count);
    for (std::size_t i = 0; i < count; ++i) {
        notOpaque[i] = pick.pixels()[i * 4 + 3] > 0.99f && render.pixels()[i * 4 + 3] > 0.99f ? 0 : 1;
    }
    // Once flipped below, it marks pixels with no transparency of either image within 12 pixels. A
    // profile reaches 10, so it stays on opaque ground.
    LayerImage::Mask inside = LayerImage::dilated(notOpaque, side, side, 12);
    for (auto& value : inside) {
        value = value ? 0 : 1;
    }
    LayerImage::Mask covered(count, 0);

    // Going from the top down means covered holds just the layers above the one being measured.
    for (std::size_t index = layers.size(); index-- > 0;) {
        const LayerImage& layer = layers[index].second;
        Plane alpha(count);
        LayerImage::Mask solid(count), notSolid(count);
        for (std::size_t i = 0; i < count; ++i) {
            alpha[i] = layer.pixels()[i * 4 + 3];
            solid[i] = alpha[i] > 0.5f ? 1 : 0;
            notSolid[i] = solid[i] ? 0 : 1;
        }
        // A layer above also spoils profiles that run into it, so its mask is widened by their
        // reach of 10 pixels.
        const LayerImage::Mask nearAbove = LayerImage::dilated(covered, side, side, 10);
        const LayerImage::Mask nearEdge = LayerImage::dilated(notSolid, side, side, 6);
        std::vector<int> fill;
        for (std::size_t i = 0; i < count; ++i) {
            // The fill keeps off the layer's own edge, whose step would otherwise count as grain.
            if (solid[i] && !nearEdge[i] && !nearAbove[i] && inside[i]) {
                fill.push_back(static_cast<int>(i));
            }
        }
        const std::vector<Point> points = outlinePoints(alpha, solid, side, inside, nearAbove);
        const Reads renderReads = read(points, fill, renderL, side);
        const Reads pickReads = read(points, fill, pickL, side);

        std::vector<std::size_t> pointPixels, fillPixels(fill.begin(), fill.end());
        for (const Point& p : points) {
            pointPixels.push_back(static_cast<std::size_t>(p.y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(p.x));
        }
        // Wobble and grain scatter round zero, so they are compared by size; band keeps its sign
        // so that light and dark rims stay apart. An outline block needs 12 points in each image,
        // a fill block 100 pixels.
        const Pairs outline = pair(gather(renderReads.wobble, pointPixels, true, side),
                                   gather(pickReads.wobble, pointPixels, true, side), 12);
        const Pairs band = pair(gather(renderReads.band, pointPixels, false, side),
                                gather(pickReads.band, pointPixels, false, side), 12);
        const Pairs grain = pair(gather(renderReads.grain, fillPixels, true, side),
                                 gather(pickReads.grain, fillPixels, true, side), 100);

        auto all = [](double, double) { return true; };
        const Verdict roughness = judge(outline, all, [](double r, double p) { return r - p; }, &LayerEdge::rough, side);
        const Verdict banding = judge(band, [](double, double p) { return judgedForBand(p); },
                                      [](double r, double p) { return std::fabs(r - p); }, &LayerEdge::banded, side);
        const Verdict mottling = judge(grain, all, [](double r, double p) { return r - p; }, &LayerEdge::mottled, side);

        std::vector<int> solidFill;
        for (int i : fill) {
            // Where the layer is not quite opaque, what lies under it would tint the colour.
            if (alpha[static_cast<std::size_t>(i)] > 0.99f) {
                solidFill.push_back(i);
            }
        }
        const std::optional<Float3> mr = LayerImage::medianColour(render, solidFill);
        const std::optional<Float3> mp = LayerImage::medianColour(pick, solidFill);

        Measure measure;
        measure.name = layers[index].first;
        measure.render = Side{roughness.render, banding.render, mottling.render, std::nullopt};
        measure.pick = Side{roughness.pick, banding.pick, mottling.pick, std::nullopt};
        if (mr) {
            measure.render.lightness = 100.0 * static_cast<double>(mr->x);
        }
        if (mp) {
            measure.pick.lightness = 100.0 * static_cast<double>(mp->x);
        }
        if (mr && mp) {
            measure.colourShift = 100.0 * static_cast<double>((*mr - *mp).length());
        }
        measure.rough = roughness.box;
        measure.banded = banding.box;
        measure.mottled = mottling.box;
        result.push_back(std::move(measure));

        for (std::size_t i = 0; i < count; ++i) {
            // Added only after measuring, so that a layer does not hide itself.
            covered[i] = covered[i] || solid[i] ? 1 : 0;
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

} // namespace korvanta
