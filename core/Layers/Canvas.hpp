#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// The 8-bit drawing surface of every labelled sheet: premultiplied sRGB RGBA, origin at the
// top-left, y growing downwards. Rectangles are (x, y, width, height) in pixels; fractional
// edges are rounded to the nearest pixel edge. Labels are one line of DejaVu Sans Bold (or Inter
// Bold) drawn with FreeType on a dark box.
class Canvas {
public:
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };
    // Straight sRGB red, green, blue and alpha in 0...1.
    using Colour = std::array<double, 4>;
    enum class Quality { high, none };
    enum class LabelStyle { regular, small };

    // The largest sheet drawn, in pixels; sizes from outside above it are refused.
    static constexpr std::int64_t maxPixels = 64LL * 1024 * 1024;

    // Filled with the opaque grey grey/255; "cannot make a {w}x{h} sheet" when a side is below 1
    // or the sheet is too large.
    Canvas(int width, int height, int grey);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    void fill(const Rect& rect, const Colour& colour);
    // The image stretched into the rectangle: resampled (high) or nearest pixel (none).
    void draw(const LayerImage& image, const Rect& rect, Quality quality);

    struct TextMetrics {
        double width = 0;
        double ascent = 0;
        double descent = 0;
    };
    // The typographic bounds of one line in the label font at a size in pixels.
    TextMetrics measure(const std::string& text, double size);
    // The width and height of the box a label of the text takes in a style.
    std::pair<double, double> labelSize(const std::string& text, LabelStyle style);
    // The text as a label of a style shows it in a box at most maxWidth wide: whole when it fits,
    // else its longest beginning that fits followed by "…" (just "…" when nothing more fits).
    std::string fitted(const std::string& text, LabelStyle style, double maxWidth);
    // The label box and text at the box's top-left corner (x, y); returns the box drawn. A label
    // wider than maxWidth is cut to fit and ends in "…".
    Rect label(const std::string& text, double x, double y, LabelStyle style, const Colour& textColour,
               double maxWidth = std::numeric_limits<double>::infinity());

    // The canvas as a straight-alpha image.
    LayerImage finish() const;

    // The label font file: DejaVu Sans Bold or Inter Bold from their Debian folders, or DejaVu
    // Sans; empty when none is installed.
    static std::string fontPath();

private:
    struct Font;
    Font& font();
    void blend(int x, int y, double r, double g, double b, double a);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::unique_ptr<Font> font_;
};

} // namespace korvanta
