/*
 * Measures where a render departs in colour from a pick and draws the result. compare brings both
 * to one grid, sets aside what is transparent or near an edge, marks the pixels that find no close
 * colour nearby in the other image, and gathers them into clusters that region converts back to
 * pick pixels. overlay frames those regions on a red and cyan lightness mix, and picture calls
 * overlay for the last of its three panels, so the Result passed in should come from the same pair
 * of images.
 */
#include "core/Layers/LayerCompare.hpp"

#include <algorithm>
#include <cmath>

#include "core/Layers/Canvas.hpp"

namespace korvanta {

namespace {

constexpr int n = LayerCompare::grid;

// Starts inside out, so the first differing pixel sets all four bounds; x1 and y1 are the last
// column and row included.
struct Cluster {
    int x0 = n, y0 = n, x1 = -1, y1 = -1;
    int strongCount = 0;
};

} // namespace

LayerCompare::Result LayerCompare::compare(const LayerImage& pick, const LayerImage& render) {
    const LayerImage a = pick.resized(n, n);
    const LayerImage b = render.resized(pick.width(), pick.height()).resized(n, n);
    const std::size_t count = static_cast<std::size_t>(n) * n;
    // Everything starts as not solid and the loops skip the outermost ring, so the grid's border
    // counts as an edge even when both images are opaque there.
    LayerImage::Mask notSolid(count, 1);
    for (int y = 1; y < n - 1; ++y) {
        for (int x = 1; x < n - 1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x);
            notSolid[i] = a.pixels()[i * 4 + 3] > 0.99f && b.pixels()[i * 4 + 3] > 0.99f ? 0 : 1;
        }
    }
    const LayerImage::Mask nearEdge = LayerImage::dilated(notSolid, n, n, 6);
    const std::vector<Float3> pa = a.oklabPlane();
    const std::vector<Float3> pb = b.oklabPlane();

    std::vector<float> difference(count, 0.0f);
    LayerImage::Mask differs(count, 0);
    std::size_t interior = 0, differing = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x);
            if (nearEdge[i]) {
                continue;
            }
            ++interior;
            // Each pixel looks for its closest colour in a 5x5 window of the other image, so a
            // shift of up to two grid pixels is not a difference. Both directions are needed: for
            // a dot present only in the pick, dRender is about 0 because the pick's surroundings
            // match, while dPick stays large, and the larger one counts.
            float dPick = INFINITY, dRender = INFINITY;
            for (int v = std::max(y - 2, 0); v <= std::min(y + 2, n - 1); ++v) {
                for (int u = std::max(x - 2, 0); u <= std::min(x + 2, n - 1); ++u) {
                    const std::size_t q = static_cast<std::size_t>(v) * n + static_cast<std::size_t>(u);
                    dPick = std::min(dPick, (pa[i] - pb[q]).length());
                    dRender = std::min(dRender, (pb[i] - pa[q]).length());
                }
            }
            difference[i] = std::max(dPick, dRender);
            if (difference[i] > threshold) {
                differs[i] = 1;
                ++differing;
            }
        }
    }

    // Widening the marks lets fragments a few pixels apart join into one cluster; only pixels set
    // in differs then count towards its bounds and strength.
    const LayerImage::Mask grouping = LayerImage::dilated(differs, n, n, 2);
    std::vector<std::uint8_t> taken(count, 0);
    std::vector<Cluster> reported;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < count; ++start) {
        if (!grouping[start] || taken[start]) {
            continue;
        }
        Cluster cluster;
        taken[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            const int x = static_cast<int>(i % n);
            const int y = static_cast<int>(i / n);
            if (differs[i]) {
                cluster.x0 = std::min(cluster.x0, x);
                cluster.y0 = std::min(cluster.y0, y);
                cluster.x1 = std::max(cluster.x1, x);
                cluster.y1 = std::max(cluster.y1, y);
                if (difference[i] > strong) {
                    ++cluster.strongCount;
                }
            }
            const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& [u, v] : neighbours) {
                if (u < 0 || v < 0 || u >= n || v >= n) {
                    continue;
                }
                const std::size_t q = static_cast<std::size_t>(v) * n + static_cast<std::size_t>(u);
                if (grouping[q] && !taken[q]) {
                    // Marked when pushed, not when popped, so no pixel enters the stack twice.
                    taken[q] = 1;
                    stack.push_back(q);
                }
            }
        }
        if (cluster.strongCount >= minRegion) {
            reported.push_back(cluster);
        }
    }
    std::stable_sort(reported.begin(), reported.end(),
                     [](const Cluster& l, const Cluster& r) { return l.strongCount > r.strongCount; });
    if (reported.size() > 3) {
        reported.resize(3);
    }

    Result result;
    for (const Cluster& c : reported) {
        result.regions.push_back(region(LayerBox{c.x0, c.y0, c.x1 + 1, c.y1 + 1}, c.strongCount, pick.width(), pick.height()));
    }
    // With no interior at all the divisor becomes 1 and the score is 1, with no regions.
    result.score = 1.0 - static_cast<double>(differing) / static_cast<double>(std::max<std::size_t>(interior, 1));
    return result;
}

LayerCompare::Region LayerCompare::region(const LayerBox& gridBox, int strongCount, int pickWidth, int pickHeight) {
    // At the fractional scale a pick narrower than the grid still gets boxes that cover its
    // clusters, and a pick of 1254 pixels gets them where the clusters are.
    const double gx = static_cast<double>(pickWidth) / n;
    const double gy = static_cast<double>(pickHeight) / n;
    // For a pick 1254 wide gx is about 4.898, so a grid box from 10 to 20 becomes floor(8 * 4.898)
    // = 39 to ceil(22 * 4.898) = 108. In a square pick of that size 40 strong pixels give an area
    // of 960.
    const LayerBox box{std::max(static_cast<int>(std::floor(gx * gridBox.x0 - 2 * gx)), 0),
                       std::max(static_cast<int>(std::floor(gy * gridBox.y0 - 2 * gy)), 0),
                       std::min(static_cast<int>(std::ceil(gx * gridBox.x1 + 2 * gx)), pickWidth),
                       std::min(static_cast<int>(std::ceil(gy * gridBox.y1 + 2 * gy)), pickHeight)};
    return Region{box, static_cast<int>(std::lround(strongCount * gx * gy))};
}

LayerImage LayerCompare::overlay(const LayerImage& pick, const LayerImage& render, const Result& result, int panel) {
    if (panel < 1) {
        throw LayerImage::Failure("a panel must be at least 1, not " + std::to_string(panel));
    }
    const LayerImage a = pick.resized(panel, panel);
    const LayerImage b = render.resized(pick.width(), pick.height()).resized(panel, panel);
    Plane mixed(a.pixels().size());
    auto light = [](const Plane& p, std::size_t i) {
        const float alpha = p[i * 4 + 3];
        // Transparent parts are mixed towards 0.5, so they show as mid grey instead of as their
        // stored colour.
        return LayerImage::toe(LayerImage::oklab({p[i * 4], p[i * 4 + 1], p[i * 4 + 2]}).x) * alpha + 0.5f * (1.0f - alpha);
    };
    for (std::size_t i = 0; i < mixed.size() / 4; ++i) {
        const float p = light(a.pixels(), i);
        const float r = light(b.pixels(), i);
        const float m = (p + r) / 2.0f;
        const float d = p - r;
        // Equal lightness gives grey. With p = 0.8 and r = 0.4, m is 0.6 and d is 0.4, so red is 1
        // and green and blue are 0.2; swapped, the pixel turns cyan.
        mixed[i * 4] = std::clamp(m + d, 0.0f, 1.0f);
        mixed[i * 4 + 1] = mixed[i * 4 + 2] = std::clamp(m - d, 0.0f, 1.0f);
        mixed[i * 4 + 3] = 1.0f;
    }
    Canvas canvas(panel, panel, 128);
    canvas.draw(LayerImage(panel, panel, std::move(mixed)), {0, 0, static_cast<double>(panel), static_cast<double>(panel)},
                Canvas::Quality::high);
    const Canvas::Colour amber{1, 0.85, 0, 1};
    const double s = static_cast<double>(panel) / pick.width();
    int number = 0;
    for (const Region& region : result.regions) {
        ++number;
        const double x = s * region.box.x0;
        const double y = s * region.box.y0;
        const double w = s * static_cast<double>(region.box.width());
        const double h = s * static_cast<double>(region.box.height());
        canvas.fill({x, y, w, 2}, amber);
        canvas.fill({x, y + h - 2, w, 2}, amber);
        canvas.fill({x, y, 2, h}, amber);
        canvas.fill({x + w - 2, y, 2, h}, amber);
        // The number is the region's place in result.regions, counted from 1, and the width limit
        // keeps the label within the panel.
        canvas.label(std::to_string(number), x + 2, y + 2, Canvas::LabelStyle::regular, amber, panel - (x + 2));
    }
    return canvas.finish();
}

LayerImage LayerCompare::picture(const LayerImage& pick, const LayerImage& render, const std::string& renderLabel,
                                 const Result& result) {
    const Canvas::Colour white{1, 1, 1, 1};
    // Three panels of 600 pixels and two gaps of 8 make 1816. Each image is stretched to a square
    // whatever its shape, and a label is drawn after its panel so that it lies on top.
    Canvas canvas(1816, 600, 128);
    canvas.draw(pick, {0, 0, 600, 600}, Canvas::Quality::high);
    canvas.label("pick", 0, 0, Canvas::LabelStyle::regular, white, 600);
    canvas.draw(render, {608, 0, 600, 600}, Canvas::Quality::high);
    canvas.label(renderLabel, 608, 0, Canvas::LabelStyle::regular, white, 600);
    canvas.draw(overlay(pick, render, result, 600), {1216, 0, 600, 600}, Canvas::Quality::high);
    canvas.label("red: pick lighter, cyan: " + renderLabel + " lighter", 1216, 0, Canvas::LabelStyle::regular, white,
                 600);
    return canvas.finish();
}

} // namespace korvanta
