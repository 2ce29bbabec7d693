#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// Measures the faults the eye catches first where an icon is rebuilt from drawn layers: a jagged
// outline, a light or dark rim along an edge, a grainy fill and a colour shift. The render and the
// pick are read at the same places (along each layer's visible outline and inside its visible
// fill), per 64-pixel block, and the blocks where the render is rough, banded or mottled are
// boxed. Wobble is in pixels; band, grain, lightness and colour shift in hundredths of lightness.
class LayerEdge {
public:
    static constexpr double plainOutline = 0.05;
    static constexpr double roughOutline = 0.12;
    static constexpr double roughRatio = 3;
    static constexpr double shapeOutline = 0.5;
    static constexpr double bandMargin = 12;
    static constexpr double plainBand = 2;
    static constexpr double fillRatio = 3;
    static constexpr double fillMargin = 2;
    static constexpr double colourMargin = 3;
    static constexpr int block = 64;

    // The measures of one image at one layer; nothing where there was nothing to measure.
    struct Side {
        std::optional<double> outline;
        std::optional<double> band;
        std::optional<double> fill;
        std::optional<double> lightness;
        friend bool operator==(const Side&, const Side&) = default;
    };

    struct Measure {
        std::string name;
        Side render;
        Side pick;
        std::optional<LayerBox> rough;
        std::optional<LayerBox> banded;
        std::optional<LayerBox> mottled;
        std::optional<double> colourShift;

        bool offColour() const { return colourShift.has_value() && *colourShift >= colourMargin; }
        bool warns() const { return rough || banded || mottled || offColour(); }
    };

    // Layers bottom first, all of one square side; pick and render are scaled to it when needed.
    // A layer of another size fails with LayerImage::Failure.
    static std::vector<Measure> measure(const LayerImage& pick, const LayerImage& render,
                                        const std::vector<std::pair<std::string, LayerImage>>& layers);

    // The verdict of one block from the render's value r and the pick's p.
    static bool rough(double r, double p);
    static bool judgedForBand(double p);
    static bool banded(double r, double p);
    static bool mottled(double r, double p);
    // The block of a key in a frame of that side.
    static LayerBox blockBox(int key, int side);
};

} // namespace korvanta
