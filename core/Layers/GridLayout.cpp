/*
 * Turns an image size, or one box of it, into canvas positions for grid lines and label boxes;
 * nothing is drawn here. make checks its numbers, settles origin, scale and canvas size, then
 * lists the lines, and placeLabels runs last because it reads all of those. Text is measured
 * through the caller's size function, so the boxes suit only labels drawn in the style it
 * measures. Labels are placed greedily: a candidate that clashes with the growing labels list is
 * dropped, so the order of the passes decides which labels survive.
 */
#include "core/Layers/GridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta {

namespace {

std::int64_t nearest(double v) { return static_cast<std::int64_t>(std::llround(v)); }

} // namespace

// The comparisons are strict, so boxes exactly gap apart do not overlap: one ending at x = 10 and
// one starting at 12 pass, since 12 < 10 + 2 is false. The middle band relies on this when it
// tries heights exactly gap away from a label.
bool GridLayout::overlap(const Canvas::Rect& a, const Canvas::Rect& b) {
    return a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap &&
           b.y < a.y + a.height + gap;
}

GridLayout GridLayout::make(int imageWidth, int imageHeight, const std::optional<LayerBox>& box, int step,
                            int labelEvery, const Size& size) {
    // Both are divisors below, in the line rounding and the major test, so zero has to be refused
    // first.
    if (step < 1 || labelEvery < 1) {
        throw LayerImage::Failure(std::string(step < 1 ? "a grid step" : "a grid label spacing") +
                                  " must be at least 1, not " + std::to_string(step < 1 ? step : labelEvery));
    }
    GridLayout layout;
    std::int64_t pictureWidth = imageWidth;
    std::int64_t pictureHeight = imageHeight;
    if (box) {
        layout.originX = std::max(box->x0, 0);
        layout.originY = std::max(box->y0, 0);
        pictureWidth = std::min<std::int64_t>(box->x1, imageWidth) - layout.originX;
        pictureHeight = std::min<std::int64_t>(box->y1, imageHeight) - layout.originY;
        if (pictureWidth < 1 || pictureHeight < 1) {
            throw LayerImage::Failure("the box " + box->description() + " misses the " + std::to_string(imageWidth) +
                                      "x" + std::to_string(imageHeight) + " image");
        }
        // A small box is magnified until its longer side is 1024; a large one is not reduced.
        layout.scale = std::max(1.0, 1024.0 / static_cast<double>(std::max(pictureWidth, pictureHeight)));
    }
    // An 800x600 box gives 1024 / 800 = 1.28 and a 1024x768 canvas; without a box the scale stays
    // 1.
    const double s = layout.scale;
    layout.width = nearest(s * static_cast<double>(pictureWidth));
    layout.height = nearest(s * static_cast<double>(pictureHeight));
    auto lines = [&](std::int64_t origin, std::int64_t length) {
        std::vector<Line> result;
        // Starts at the first multiple of step at or after the origin: origin 97 and step 32 give
        // 128 / 32 * 32 = 128. The end is inclusive, so a line can fall on the canvas's far edge,
        // at width or height itself.
        for (std::int64_t v = (origin + step - 1) / step * step; v <= origin + length; v += step) {
            result.push_back(Line{v, nearest(s * static_cast<double>(v - origin)), v % labelEvery == 0});
        }
        return result;
    };
    layout.verticals = lines(layout.originX, pictureWidth);
    layout.horizontals = lines(layout.originY, pictureHeight);
    layout.placeLabels(step, size);
    return layout;
}

void GridLayout::placeLabels(int step, const Size& size) {
    const auto W = static_cast<double>(width);
    const auto H = static_cast<double>(height);
    // Every line is labelled when lines lie at least 50 canvas pixels apart.
    const bool labelAll = scale * static_cast<double>(step) >= 50.0;

    auto isFree = [&](const Canvas::Rect& box) {
        return std::none_of(labels.begin(), labels.end(), [&](const Label& label) { return overlap(label.box, box); });
    };
    // An x label of a line at a height t (kept inside the canvas).
    auto xBox = [&](const Line& line, double t) {
        auto [w, h] = size(std::to_string(line.value));
        w = std::min(w, W);
        double left = static_cast<double>(line.at) + gap;
        // With W = 100 and a label 30 wide, a line at 80 would reach 112, so the label moves to 80
        // - 2 - 30 = 48.
        if (left + w > W) {
            left = static_cast<double>(line.at) - gap - w;
            if (left < 0) {
                left = W - w;
            }
        }
        return Canvas::Rect{left, std::clamp(t, 0.0, std::max(H - h, 0.0)), w, h};
    };
    // A y label of a line at a distance u from the left (kept inside the canvas).
    auto yBox = [&](const Line& line, double u) {
        auto [w, h] = size(std::to_string(line.value));
        w = std::min(w, W);
        double top = static_cast<double>(line.at) + gap;
        if (top + h > H) {
            top = static_cast<double>(line.at) - gap - h;
            if (top < 0) {
                top = std::max(H - h, 0.0);
            }
        }
        return Canvas::Rect{std::clamp(u, 0.0, std::max(W - w, 0.0)), top, w, h};
    };
    auto place = [&](const Line& line, const Canvas::Rect& box, bool vertical) {
        if (isFree(box)) {
            labels.push_back(Label{std::to_string(line.value), box, vertical});
        }
    };

    std::vector<Line> columns;
    for (const Line& line : verticals) {
        if (line.major || labelAll) {
            columns.push_back(line);
        }
    }
    std::vector<Line> rows;
    for (const Line& line : horizontals) {
        if ((line.major || labelAll) && line.at > 22) {
            rows.push_back(line);
        }
    }
    for (const Line& line : columns) {
        place(line, xBox(line, 2.0), true);
    }
    for (const Line& line : columns) {
        place(line, xBox(line, H - 20.0), true);
    }
    for (const Line& line : rows) {
        for (double u : {2.0, W / 2.0 + 40.0, W - 48.0}) {
            place(line, yBox(line, u), false);
        }
    }

    // The middle band, at the height nearest the middle where all of it is free.
    if (columns.empty()) {
        return;
    }
    double bandHeight = 0;
    for (const Line& line : columns) {
        bandHeight = std::max(bandHeight, xBox(line, 0).height);
    }
    const double highest = std::max(H - bandHeight, 0.0);
    const double middle = std::clamp(H / 2.0, 0.0, highest);
    // The nearest free height is either the middle itself or one where the band just clears a
    // placed label, so only those are tried. With the middle at 300, a band 16 high and a label at
    // 302 of height 16, the candidates 320 and 284 join it, and 284, being nearer, is tried before
    // 320.
    std::vector<double> heights{middle};
    for (const Label& label : labels) {
        for (double t : {label.box.y + label.box.height + gap, label.box.y - bandHeight - gap}) {
            if (t >= 0.0 && t <= highest) {
                heights.push_back(t);
            }
        }
    }
    std::stable_sort(heights.begin(), heights.end(), [&](double a, double b) {
        const double da = std::fabs(a - middle);
        const double db = std::fabs(b - middle);
        return da != db ? da < db : a > b;
    });
    for (double t : heights) {
        // This sees only labels from earlier passes; columns set too close together can still drop
        // one another's labels in place.
        const bool clear = std::all_of(columns.begin(), columns.end(), [&](const Line& line) { return isFree(xBox(line, t)); });
        if (clear) {
            for (const Line& line : columns) {
                place(line, xBox(line, t), true);
            }
            return;
        }
    }
    // No height is free for the whole band, so the middle is used and place leaves out the labels
    // that clash.
    for (const Line& line : columns) {
        place(line, xBox(line, middle), true);
    }
}

} // namespace korvanta
