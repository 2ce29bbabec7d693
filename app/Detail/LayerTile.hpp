#pragma once

#include <optional>

#include "app/Project/BuildAppearance.hpp"
#include "core/Build/BuildEntry.hpp"

namespace korvanta::app {

// One layer's picture on its transparency checkerboard: decoded at the pixel bucket of its side
// on the screen's scale (through the thumbnail path in the strip, at full size in the lightbox).
struct LayerTile {
    static int pixels(double side, double scale);
    // The layer's picture for an appearance: its dark one in the dark appearance, its tinted one
    // in the toned ones, each falling back to its plain image; none without any.
    static std::optional<BuildEntry::File> picture(const BuildEntry::Layer& layer, BuildAppearance appearance);
};

// The transparency pattern under a layer: a faint white fill with every other 6-point cell,
// counted from the top-left corner, a little lighter (the last row and column cut by the edge).
struct Checkerboard {
    static constexpr double cell = 6;

    int columns = 0;
    int rows = 0;
    int lighter = 0;

    static Checkerboard of(double width, double height);

    bool operator==(const Checkerboard&) const = default;
};

// The lightbox card's side for a window content of `width` × `height` points: 160 points spare in
// each direction, between 160 and 560.
struct LightboxCard {
    static double side(double width, double height);
};

} // namespace korvanta::app
