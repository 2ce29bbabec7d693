#pragma once

#include <string>
#include <vector>

#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

// How far an image that should reproduce the pick departs from it where both are solid: the
// share of the solid interior whose Oklab colour differs visibly (both images on a 256 × 256
// grid, each pixel matched within two grid pixels both ways), up to three boxed clusters of
// strong differences, and a comparison sheet for the coding agent.
class LayerCompare {
public:
    static constexpr float threshold = 0.12f; // Oklab distance above which a pixel differs
    static constexpr float strong = 0.25f;    // and above which the difference is strong
    static constexpr int minRegion = 40;      // strong grid pixels for a cluster to be reported
    static constexpr int grid = 256;

    struct Region {
        LayerBox box; // in the pick's pixels, with a margin
        int area = 0; // strong grid pixels scaled to pick pixels
        friend bool operator==(const Region&, const Region&) = default;
    };

    struct Result {
        double score = 1; // 1 − differing ÷ interior
        std::vector<Region> regions;
    };

    static Result compare(const LayerImage& pick, const LayerImage& render);
    // A cluster's grid box [x0, y0, x1, y1) and strong count in the pixels of a pick of that size:
    // scaled by the pick's size over the grid's (a fraction for any pick not a multiple of 256
    // wide), widened by two grid pixels, rounded outwards and clamped to the pick.
    static Region region(const LayerBox& gridBox, int strongCount, int pickWidth, int pickHeight);
    // The red and cyan lightness overlay, panel × panel, with the regions framed and numbered.
    static LayerImage overlay(const LayerImage& pick, const LayerImage& render, const Result& result, int panel);
    // Pick, render and overlay side by side: 1816 × 600.
    static LayerImage picture(const LayerImage& pick, const LayerImage& render, const std::string& renderLabel,
                              const Result& result);
};

} // namespace korvanta
