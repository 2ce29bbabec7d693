#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Layers/Canvas.hpp"
#include "core/Layers/LayerBox.hpp"

namespace korvanta {

// The geometry of a grid overlay: the canvas, its coordinate lines and where their labels go.
//
// A picture (an image, or one box of it) is shown at a scale, with a line every `step` pixels of
// the image's own coordinates; lines at multiples of `labelEvery` are major. Major lines are
// labelled, every line when lines lie at least 50 canvas pixels apart. An x label stands right
// of its line, in three bands: along the top, along the bottom and across the middle; a y label
// stands below its line at the left edge, right of the middle and at the right edge, and none is
// given to a line in the top 22 pixels, where the x labels are.
//
// Labels stay readable: no two label boxes overlap (they keep 2 pixels apart) and every box lies
// inside the canvas. A label that would run past the right or bottom edge stands on the other
// side of its line, or against the edge; the middle band of x labels moves to the nearest height
// where it overlaps no y label (below it on a tie); a label that still overlaps one placed before it is
// left out. The top band is placed first, then the bottom band, the y labels and the middle band.
// A label wider than the canvas is cut to its width (the canvas ends it with "…").
class GridLayout {
public:
    struct Line {
        // The image coordinate the line stands for, and its canvas position.
        std::int64_t value = 0;
        std::int64_t at = 0;
        bool major = false;
    };
    struct Label {
        std::string text;
        Canvas::Rect box;
        // An x label (of a vertical line); otherwise a y label.
        bool vertical = false;
    };
    // The width and height of a label's box.
    using Size = std::function<std::pair<double, double>(const std::string&)>;

    static constexpr double gap = 2.0;

    std::int64_t width = 0;
    std::int64_t height = 0;
    // The image's coordinates at the canvas's top-left corner, and canvas pixels per image pixel.
    std::int64_t originX = 0;
    std::int64_t originY = 0;
    double scale = 1.0;
    std::vector<Line> verticals;
    std::vector<Line> horizontals;
    std::vector<Label> labels;

    // The layout over an image of the given size, or over one box of it (clamped to the image;
    // a box that misses it throws LayerImage::Failure). step and labelEvery are at least 1.
    static GridLayout make(int imageWidth, int imageHeight, const std::optional<LayerBox>& box, int step,
                           int labelEvery, const Size& size);

    // Boxes that come closer than `gap`.
    static bool overlap(const Canvas::Rect& a, const Canvas::Rect& b);

private:
    void placeLabels(int step, const Size& size);
};

} // namespace korvanta
