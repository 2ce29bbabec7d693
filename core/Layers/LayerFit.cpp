/*
 * Finds the scale, offset and, when asked, opacity at which a layer drawn over what lies under it
 * comes closest to a concept image. The search runs in three stages, on quarter-size and then
 * half-size planes, each starting from the winner before. The squared error is split into factors
 * of the layer and factors of the ground, so a scale is sampled once per stage and its shifts cost
 * only dot products. The winner is drawn at full size by warp(), which place() also uses to redraw
 * a layer from a given fit.
 */
#include "core/Layers/LayerFit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/Layers/ParallelFor.hpp"

namespace korvanta {

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The bilinear sample of a side × side RGBA plane at (u, v), with transparent zeros around it.
inline void sample(const float* plane, int side, float u, float v, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const float limit = static_cast<float>(side);
    // The negated comparisons also catch a NaN, and they come before the casts to int, which are
    // undefined for values out of range.
    if (!(u >= -1.0f) || !(v >= -1.0f) || !(u < limit) || !(v < limit)) {
        return;
    }
    const float fu = std::floor(u);
    const float fv = std::floor(v);
    const int x0 = static_cast<int>(fu);
    const int y0 = static_cast<int>(fv);
    const float fx = u - fu;
    const float fy = v - fv;
    const int xs[2] = {x0, x0 + 1};
    const int ys[2] = {y0, y0 + 1};
    const float wx[2] = {1.0f - fx, fx};
    const float wy[2] = {1.0f - fy, fy};
    for (int b = 0; b < 2; ++b) {
        for (int a = 0; a < 2; ++a) {
            const float w = wx[a] * wy[b];
            // A neighbour off the frame adds nothing: at u = −0.25 pixel −1 is skipped and pixel 0
            // counts with weight 0.75, so the layer's border fades out over one pixel.
            if (!(w > 0.0f) || xs[a] < 0 || ys[b] < 0 || xs[a] >= side || ys[b] >= side) {
                continue;
            }
            const float* p = plane + (static_cast<std::size_t>(ys[b]) * static_cast<std::size_t>(side) + static_cast<std::size_t>(xs[a])) * 4;
            out[0] += p[0] * w;
            out[1] += p[1] * w;
            out[2] += p[2] * w;
            out[3] += p[3] * w;
        }
    }
}

// The dot product of two float arrays, summed in eight lanes combined in a fixed order: the
// same inputs give the same value on every run and thread.
inline float dot(const float* a, const float* b, std::size_t count) {
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) {
            lanes[k] += a[i + k] * b[i + k];
        }
    }
    // The last products, fewer than eight, go to the first lanes: with a count of 11, lanes 0 to 2
    // take them.
    for (std::size_t k = 0; i < count; ++i, ++k) {
        lanes[k] += a[i] * b[i];
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Averages squares of factor × factor pixels. Rows and columns beyond a multiple of factor are
// dropped; fit() demands a side divisible by 4, so its factors 4 and 2 lose none.
Plane boxDown(const Plane& plane, int side, int factor) {
    const int n = side / factor;
    Plane out(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
    const float scale = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int v = 0; v < factor; ++v) {
                const float* row = plane.data() + (static_cast<std::size_t>(y * factor + v) * static_cast<std::size_t>(side) +
                                                   static_cast<std::size_t>(x * factor)) * 4;
                for (int u = 0; u < factor; ++u) {
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += row[u * 4 + c];
                    }
                }
            }
            float* o = out.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x)) * 4;
            for (int c = 0; c < 4; ++c) {
                o[c] = sum[c] * scale;
            }
        }
    }
    return out;
}

// The three inputs at one stage's size. The colours of under and layer are premultiplied, as the
// error terms need them.
struct Planes {
    Plane conceptImage;
    Plane under;
    Plane layer;
};

// The factors of the error that do not depend on the layer: five a pixel for the part quadratic in
// opacity, four for the linear part.
struct Ground {
    int padded = 0; // side + 2 × pad
    Plane g5;
    Plane g4;
};

// For a layer pixel of colour p and alpha a, let d = under − concept and e = p − a × under. Drawn
// at opacity t it leaves the error |d + t e|² = |d|² + 2t d·e + t² e·e. The first part is the same
// for every placement and is left out. Multiplied out, e·e is the dot product of g5 with t5, and 2
// d·e that of g4 with t4 from layerTerms().
Ground groundTerms(const Plane& conceptImage, const Plane& under, int side, int pad) {
    Ground ground;
    ground.padded = side + 2 * pad;
    const std::size_t count = static_cast<std::size_t>(ground.padded) * static_cast<std::size_t>(ground.padded);
    // The border stays zero even in g5[0], which is 1 inside the frame, so layer pixels that hang
    // over the edge add no error.
    ground.g5.assign(count * 5, 0.0f);
    ground.g4.assign(count * 4, 0.0f);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
            const float* u = under.data() + i * 4;
            const float* c = conceptImage.data() + i * 4;
            const std::size_t p = static_cast<std::size_t>(y + pad) * static_cast<std::size_t>(ground.padded) +
                                  static_cast<std::size_t>(x + pad);
            float* g5 = ground.g5.data() + p * 5;
            float* g4 = ground.g4.data() + p * 4;
            const float d[3] = {u[0] - c[0], u[1] - c[1], u[2] - c[2]};
            // In one channel, under 0.5, concept 0.9 and an opaque layer of 0.9 give 0.81 + 0.25 −
            // 0.9 = 0.16 for the quadratic part and −0.72 + 0.4 = −0.32 for the linear one. The
            // sum of −0.16 cancels the former error of 0.4².
            g5[0] = 1.0f;
            g5[1] = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
            g5[2] = u[0];
            g5[3] = u[1];
            g5[4] = u[2];
            g4[0] = d[0];
            g4[1] = d[1];
            g4[2] = d[2];
            g4[3] = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
        }
    }
    return ground;
}

// A stretch of one layer row, placed in the padded frame. first counts pixels, so it is multiplied
// by 5 for t5 and by 4 for t4.
struct Run {
    int row = 0;
    int column = 0;
    int length = 0;
    std::size_t first = 0;
};

// The layer's factors at one scale, packed run after run without the space between runs.
struct Terms {
    std::vector<Run> runs;
    Plane t5;
    Plane t4;
};

// The visited range of padded columns (or rows) that the scaled layer can reach.
std::pair<int, int> reach(float origin, float scale, int side, int radius) {
    // Origin 0, scale 1, side 64 and radius 8 give columns 6 up to but not including 75, out of
    // 80. Clamping in double before the cast keeps a far origin from overflowing an int.
    const double low = std::floor(static_cast<double>(origin) - 1.0 - scale) + radius;
    const double high = std::ceil(static_cast<double>(origin) + static_cast<double>(scale) * (side + 1) + 1.0) + radius + 1;
    const double limit = side + 2.0 * radius;
    const double from = std::clamp(low, 0.0, limit);
    const double to = std::clamp(high, 0.0, limit);
    return {static_cast<int>(from), static_cast<int>(to)};
}

// Draws the layer once at one scale and the guessed offset and turns its pixels into factors;
// bestShift() then slides them by whole pixels. Frame position x reads the layer at (x − ox) /
// scale, where m centres the scaled layer.
Terms layerTerms(const Plane& layer, int side, double scale, double gx, double gy, int radius) {
    Terms terms;
    const double m = (1.0 - scale) * side / 2.0;
    const auto ox = static_cast<float>(gx + m);
    const auto oy = static_cast<float>(gy + m);
    const auto s = static_cast<float>(scale);
    const auto inverse = static_cast<float>(1.0 / scale);
    const auto [columnFrom, columnTo] = reach(ox, s, side, radius);
    const auto [rowFrom, rowTo] = reach(oy, s, side, radius);
    if (columnFrom >= columnTo || rowFrom >= rowTo) {
        return terms;
    }
    const int width = columnTo - columnFrom;
    // Room for every pixel of the padded frame, the same for every scale of a stage so that the
    // blocks are reused; cut to the pixels of the runs at the end.
    const std::size_t room = static_cast<std::size_t>(side + 2 * radius) * static_cast<std::size_t>(side + 2 * radius);
    terms.t5.resize(room * 5);
    terms.t4.resize(room * 4);
    std::size_t used = 0;
    Plane row(static_cast<std::size_t>(width) * 4);
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(width));
    for (int i = rowFrom; i < rowTo; ++i) {
        // i counts in the padded frame, so i − radius is negative above the real one. Those rows
        // are drawn too, as a shift can bring them into view.
        const float v = (static_cast<float>(i - radius) - oy) * inverse;
        bool any = false;
        for (int j = columnFrom; j < columnTo; ++j) {
            const float u = (static_cast<float>(j - radius) - ox) * inverse;
            float* p = row.data() + static_cast<std::size_t>(j - columnFrom) * 4;
            sample(layer.data(), side, u, v, p);
            const bool on = p[0] > 0.0f || p[1] > 0.0f || p[2] > 0.0f || p[3] > 0.0f;
            drawn[static_cast<std::size_t>(j - columnFrom)] = on ? 1 : 0;
            any = any || on;
        }
        if (!any) {
            continue;
        }
        int k = 0;
        while (k < width) {
            if (!drawn[static_cast<std::size_t>(k)]) {
                ++k;
                continue;
            }
            int last = k;
            int gap = 0;
            int scan = k + 1;
            // A run carries on over up to eight blank pixels, whose factors are zero, and ends at
            // the ninth. Drawn pixels at 0, 1, 5 and 20 give a run of length 6 and one of length
            // 1. Bridging small gaps makes for fewer and longer dot products.
            while (scan < width && gap < 9) {
                if (drawn[static_cast<std::size_t>(scan)]) {
                    last = scan;
                    gap = 0;
                } else {
                    ++gap;
                }
                ++scan;
            }
            Run run{i, columnFrom + k, last - k + 1, used};
            for (int q = k; q <= last; ++q, ++used) {
                const float* p = row.data() + static_cast<std::size_t>(q) * 4;
                const float a = p[3];
                float* t5 = terms.t5.data() + used * 5;
                float* t4 = terms.t4.data() + used * 4;
                // The order must match g5: p·p meets 1, a² meets under·under, and −2ap meets the
                // colour of under.
                t5[0] = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                t5[1] = a * a;
                t5[2] = -2.0f * a * p[0];
                t5[3] = -2.0f * a * p[1];
                t5[4] = -2.0f * a * p[2];
                // The order must match g4: 2p meets d and −2a meets under·d.
                t4[0] = 2.0f * p[0];
                t4[1] = 2.0f * p[1];
                t4[2] = 2.0f * p[2];
                t4[3] = -2.0f * a;
            }
            terms.runs.push_back(run);
            k = last + 1;
        }
    }
    terms.t5.resize(used * 5);
    terms.t4.resize(used * 4);
    return terms;
}

// The infinite start lets any finite error win, while a NaN never does.
struct Shift {
    double error = std::numeric_limits<double>::infinity();
    int dx = 0;
    int dy = 0;
};

// The sums of every shift, run by run: one run's terms stay at hand while every shift of it is
// summed. Each shift still adds its runs' products in run order, so the sums are those of a
// shift-by-shift loop, to the bit.
void shiftSums(const Terms& terms, const Ground& ground, int radius, double* quadratic, double* linear) {
    // Both arrays hold span × span sums, one row for each dy. The caller must zero them, as the
    // loops only add.
    const int span = 2 * radius + 1;
    for (const Run& run : terms.runs) {
        const float* t5 = terms.t5.data() + run.first * 5;
        const float* t4 = terms.t4.data() + run.first * 4;
        const auto n = static_cast<std::size_t>(run.length);
        for (int dy = -radius; dy <= radius; ++dy) {
            // The layer's frame is padded by radius and the ground by twice that, so adding radius
            // lines them up and leaves room for a full shift either way.
            const std::size_t rowStart = static_cast<std::size_t>(run.row + radius + dy) * static_cast<std::size_t>(ground.padded) +
                                         static_cast<std::size_t>(run.column + radius);
            double* q = quadratic + static_cast<std::size_t>((dy + radius) * span);
            double* l = linear + static_cast<std::size_t>((dy + radius) * span);
            for (int dx = -radius; dx <= radius; ++dx) {
                // Adding radius before the cast and taking it off afterwards keeps a negative dx
                // out of the unsigned conversion.
                const std::size_t g = rowStart + static_cast<std::size_t>(dx + radius) - static_cast<std::size_t>(radius);
                q[dx + radius] += dot(t5, ground.g5.data() + g * 5, n * 5);
                l[dx + radius] += dot(t4, ground.g4.data() + g * 4, n * 4);
            }
        }
    }
}

// Errors are relative to leaving the layer out, so a negative one means the layer helps. Equal
// errors keep the first shift found, with the smaller dy and then the smaller dx.
Shift bestShift(const Terms& terms, const Ground& ground, int radius, bool soft) {
    // A layer that draws nothing changes nothing, hence error 0.
    if (terms.runs.empty()) {
        return {0.0, 0, 0};
    }
    const int span = 2 * radius + 1;
    std::vector<double> quadratic(static_cast<std::size_t>(span * span), 0.0);
    std::vector<double> linear(static_cast<std::size_t>(span * span), 0.0);
    shiftSums(terms, ground, radius, quadratic.data(), linear.data());
    const std::vector<double>& opacities = LayerFit::opacities();
    Shift best;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const std::size_t k = static_cast<std::size_t>((dy + radius) * span + dx + radius);
            double error = quadratic[k] + linear[k];
            // Each shift is rated at its best listed opacity: quadratic 4 and linear −4 give 0 at
            // full opacity but −1 at 0.5. That opacity is not kept; fit() finds it again at full
            // size.
            if (soft) {
                error = std::numeric_limits<double>::infinity();
                for (double alpha : opacities) {
                    const double e = quadratic[k] * alpha * alpha + linear[k] * alpha;
                    if (e < error) {
                        error = e;
                    }
                }
            }
            if (error < best.error) {
                best = {error, dx, dy};
            }
        }
    }
    return best;
}

std::string boxFailure(const LayerBox& box) { return "the box " + box.description() + " is empty"; }

} // namespace

// A member that is not a number fails with a type_error, a missing one with the out_of_range that
// at() throws. Whole numbers are accepted and converted.
LayerFit::Fit LayerFit::Fit::fromJSON(const nlohmann::json& value) {
    Fit fit;
    auto number = [&](const char* key) {
        const nlohmann::json& item = value.at(key);
        if (!item.is_number()) {
            throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a number", &item);
        }
        return item.get<double>();
    };
    // Comes before the first call of number(), so that an array or a string fails with this
    // message and not with the one from at().
    if (!value.is_object()) {
        throw nlohmann::json::type_error::create(302, "a fit is an object", &value);
    }
    fit.scale = number("scale");
    fit.dx = number("dx");
    fit.dy = number("dy");
    fit.opacity = number("opacity");
    return fit;
}

nlohmann::json LayerFit::Fit::toJSON() const {
    return nlohmann::json{{"scale", scale}, {"dx", dx}, {"dy", dy}, {"opacity", opacity}};
}

// Seventeen values, ascending from 0.2 to 1.0. The list is a local static, which the language has
// built by one thread alone; that matters because bestShift() asks for it from parallel tasks.
const std::vector<double>& LayerFit::opacities() {
    static const std::vector<double> values = [] {
        std::vector<double> list;
        for (int k = 0; k <= 16; ++k) {
            list.push_back(0.2 + k * 0.05);
        }
        return list;
    }();
    return values;
}

// Gives 2 × count + 1 values with around in the middle: steps(1.0, 0.01, 3) runs from 0.97 to
// 1.03.
std::vector<double> LayerFit::steps(double around, double by, int count) {
    std::vector<double> values;
    for (int k = -count; k <= count; ++k) {
        values.push_back(around + by * k);
    }
    return values;
}

// One scale serves both directions, so it is the mean of the width and height ratios; the top left
// corner of bounds then lands on that of box. With a side of 100, bounds from 20 to 60 and a box
// from 10 to 30, scale is 0.5, m is 25 and dx = 10 − 10 − 25 = −25. Empty bounds would divide by
// zero.
LayerFit::Fit LayerFit::boxed(const LayerBox& bounds, const LayerBox& box, int side) {
    const double scale = (static_cast<double>(box.width()) / static_cast<double>(bounds.width()) +
                          static_cast<double>(box.height()) / static_cast<double>(bounds.height())) /
                         2.0;
    const double m = (1.0 - scale) * side / 2.0;
    return Fit{scale, box.x0 - scale * bounds.x0 - m, box.y0 - scale * bounds.y0 - m, 1.0};
}

// Works backwards, asking for each output pixel where in the source it comes from. The layer is
// scaled about the middle of the frame and then moved by dx and dy, in pixels of side.
Plane LayerFit::warp(const Plane& premultiplied, int side, double scale, double dx, double dy) {
    Plane shrunk;
    const Plane* source = &premultiplied;
    int l = side;
    double h = 1.0;
    // A bilinear read sees just four pixels and would skip others at a strong reduction, so the
    // plane is first shrunk to about its final size. A side of 1000 at scale 0.3333 gives l = 333,
    // h = 0.333 and a step of about 1.
    if (scale < 0.8) {
        l = std::max(1, static_cast<int>(std::lround(std::max(scale, 0.0) * side)));
        shrunk = LayerImage::resampled(premultiplied, side, side, l, l);
        source = &shrunk;
        // Taken from the rounded length, so that rounding l does not alter the drawn scale.
        h = static_cast<double>(l) / side;
    }
    const double m = (1.0 - scale) * side / 2.0;
    const auto step = static_cast<float>(h / scale);
    // The halves turn pixel indices into centres and back, since the full and the shrunk plane
    // agree in centres, not in indices. With h = 1 they cancel and leave −(m + dx) / scale, the
    // mapping of layerTerms().
    const auto ox = static_cast<float>(h * (0.5 - (m + dx) / scale) - 0.5);
    const auto oy = static_cast<float>(h * (0.5 - (m + dy) / scale) - 0.5);
    Plane out(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    // Each task writes only its own row of out.
    ParallelFor::run(side, [&](int t) {
        const float v = oy + step * static_cast<float>(t);
        float* row = out.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(side) * 4;
        for (int c = 0; c < side; ++c) {
            sample(source->data(), l, ox + step * static_cast<float>(c), v, row + static_cast<std::size_t>(c) * 4);
        }
    });
    return out;
}

// The offset gx, gy is kept in pixels of the current stage and converted from one to the next.
// Without soft the opacity stays 1.
LayerFit::Placement LayerFit::fit(const LayerImage& given, const LayerImage& conceptImage, const LayerImage& under,
                                  const Mode& mode, bool soft) {
    const int side = conceptImage.width();
    // Divisibility by 4 gives whole quarter and half planes, and a side of 64 leaves 16 pixels in
    // the smallest.
    if (side < 64 || conceptImage.width() != conceptImage.height() || side % 4 != 0) {
        throw LayerImage::Failure("the concept is " + sizeText(conceptImage.width(), conceptImage.height()) + ", not a square tile");
    }
    if (under.width() != side || under.height() != side) {
        throw LayerImage::Failure("what lies under the layer is " + sizeText(under.width(), under.height()) + ", not " +
                                  std::to_string(side) + " px");
    }
    if (mode.box && (mode.box->width() < 1 || mode.box->height() < 1)) {
        throw LayerImage::Failure(boxFailure(*mode.box));
    }
    const LayerImage layer = given.width() == side && given.height() == side ? given : given.resized(side, side);
    const std::optional<LayerBox> bounds = layer.alphaBounds(0.5f);
    if (!bounds) {
        throw LayerImage::Failure("the layer has no solid pixel to fit");
    }
    const Plane layerPlane = layer.premultiplied();
    const Plane underPlane = under.premultiplied();

    double scale = 1.0;
    double gx = 0.0;
    double gy = 0.0;
    std::vector<double> firstScales;
    int firstRadius = 8;
    if (mode.box) {
        const Fit start = boxed(*bounds, *mode.box, side);
        scale = start.scale;
        // The offset of the box is in full-size pixels, while the first stage counts in
        // quarter-size ones.
        gx = start.dx / 4.0;
        gy = start.dy / 4.0;
        for (double s : steps(start.scale, 0.01, 6)) {
            // Scales near zero and below are left out, as layerTerms() divides by the scale.
            if (s > 0.01) {
                firstScales.push_back(s);
            }
        }
        // Twelve quarter-size pixels are 48 full-size ones, against 32 in the search without a
        // box.
        firstRadius = 12;
        if (firstScales.empty() || !std::isfinite(scale)) {
            throw LayerImage::Failure("the box " + mode.box->description() + " cannot hold the layer");
        }
    } else {
        firstScales = steps(1.0, 0.01, 3);
    }

    // Keyed by side, so the two half-size stages share one set of planes.
    std::map<int, Planes> cache;
    struct Stage {
        int side;
        int radius;
    };
    // Each stage has a side and a greatest shift per axis. In full-size pixels the second reaches
    // 16 and the third 4.
    const Stage stages[3] = {{side / 4, firstRadius}, {side / 2, 8}, {side / 2, 2}};
    int previous = stages[0].side;
    for (int index = 0; index < 3; ++index) {
        const Stage& stage = stages[index];
        auto found = cache.find(stage.side);
        if (found == cache.end()) {
            const int factor = side / stage.side;
            found = cache.emplace(stage.side, Planes{boxDown(conceptImage.pixels(), side, factor), boxDown(underPlane, side, factor),
                                                     boxDown(layerPlane, side, factor)})
                        .first;
        }
        const Planes& planes = found->second;
        // An offset of 3 at quarter size becomes 6 at half size.
        const double guessX = gx * stage.side / previous;
        const double guessY = gy * stage.side / previous;
        // The later stages both cover 0.01 either side of the last winner, first with 9 scales and
        // then with 21.
        const std::vector<double> scales = index == 0   ? firstScales
                                           : stage.radius > 2 ? steps(scale, 0.0025, 4)
                                                              : steps(scale, 0.001, 10);
        // One radius is for layer pixels drawn outside the frame, the other for the shift. The
        // ground does not depend on the scale, so all tasks read the same one.
        const Ground ground = groundTerms(planes.conceptImage, planes.under, stage.side, 2 * stage.radius);
        std::vector<Shift> slots(scales.size());
        ParallelFor::run(static_cast<int>(scales.size()), [&](int k) {
            const Terms terms = layerTerms(planes.layer, stage.side, scales[static_cast<std::size_t>(k)], guessX, guessY, stage.radius);
            // Each scale has its own slot and the winner is picked afterwards, so the order in
            // which tasks end does not matter; on a tie the smaller scale stays.
            slots[static_cast<std::size_t>(k)] = bestShift(terms, ground, stage.radius, soft);
        });
        std::size_t best = 0;
        for (std::size_t k = 1; k < slots.size(); ++k) {
            if (slots[k].error < slots[best].error) {
                best = k;
            }
        }
        scale = scales[best];
        gx = guessX + slots[best].dx;
        gy = guessY + slots[best].dy;
        previous = stage.side;
    }
    const double dx = gx * side / previous;
    const double dy = gy * side / previous;

    Plane warped = warp(layerPlane, side, scale, dx, dy);
    double opacity = 1.0;
    if (soft) {
        double q = 0;
        double b = 0;
        const Plane& c = conceptImage.pixels();
        // Gathers the error terms of the search again, now from the full-size drawing. Pixels of
        // zero alpha are passed over.
        for (std::size_t i = 0; i < warped.size(); i += 4) {
            const float a = warped[i + 3];
            if (!(a > 0.0f)) {
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                const float d = warped[i + k] - a * underPlane[i + k];
                q += static_cast<double>(d * d);
                b += static_cast<double>(d * (underPlane[i + k] - c[i + k]));
            }
        }
        double least = std::numeric_limits<double>::infinity();
        opacity = opacities().front();
        for (double alpha : opacities()) {
            // b holds half of the linear part, hence the 2.
            const double e = q * alpha * alpha + 2.0 * b * alpha;
            if (e < least) {
                least = e;
                opacity = alpha;
            }
        }
        const auto factor = static_cast<float>(opacity);
        // The colours are premultiplied, so all four channels take the factor.
        for (float& v : warped) {
            v *= factor;
        }
    }
    return Placement{LayerImage::fromPremultiplied(side, side, std::move(warped)), Fit{scale, dx, dy, opacity}};
}

// dx and dy count in pixels of the layer's own side, so a fit holds only for the size at which it
// was found.
LayerImage LayerFit::place(const LayerImage& layer, const Fit& fit) {
    if (!layer.isSquare()) {
        throw LayerImage::Failure("a placed layer is square, not " + sizeText(layer.width(), layer.height()));
    }
    const int side = layer.width();
    Plane warped = warp(layer.premultiplied(), side, fit.scale, fit.dx, fit.dy);
    if (fit.opacity != 1.0) {
        const auto factor = static_cast<float>(fit.opacity);
        for (float& v : warped) {
            v *= factor;
        }
    }
    return LayerImage::fromPremultiplied(side, side, std::move(warped));
}

} // namespace korvanta
