#pragma once

#include <optional>

#include "app/Project/IconFlight.hpp"

namespace korvanta::app {

// Where the concept render is drawn while its icon flies between the grid cell and the carousel:
// scaled by `scale` about its centre, then moved by (dx, dy), then drawn at `opacity`. Progress 0
// covers the cell's thumbnail, 1 leaves the render at its own place (`home`, its laid-out frame
// in the content column); every output is linear in the progress. Without a flight the render
// stands still; a flight without a cell frame, or with reduce motion, fades in place instead.
struct FlightEffect {
    double scale = 1;
    double dx = 0;
    double dy = 0;
    double opacity = 1;

    static FlightEffect of(bool flying, const std::optional<CellFrame>& cell, const CellFrame& home, double progress,
                           bool reduceMotion);

    bool operator==(const FlightEffect&) const = default;
};

// How a piece of the detail view's chrome stands while it leaves for a flight or is back: shown
// at its place, or hidden 8 points below it (at its place with reduce motion) at opacity 0. It
// comes in with the text motion after `delay`, and leaves with the quicker text-out motion at
// once.
struct Arrival {
    double opacity = 1;
    double offset = 0;
    double delay = 0;
    double seconds = 0;

    static Arrival of(bool shown, double delay, bool reduceMotion);

    bool operator==(const Arrival&) const = default;
};

} // namespace korvanta::app
