/*
 * Works out as plain values where the render is drawn during a flight and how chrome comes and
 * goes, replacing numbers that are not finite so that they do not reach the view.
 */
#include "app/Detail/FlightEffect.hpp"

#include <algorithm>
#include <cmath>

#include "app/Detail/IconFlightMotion.hpp"

namespace korvanta::app {

namespace {

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

FlightEffect FlightEffect::of(bool flying, const std::optional<CellFrame>& cell, const CellFrame& home,
                              double progress, bool reduceMotion) {
    FlightEffect effect;
    if (!flying) {
        return effect;
    }
    // A progress that is not finite counts as 1, the render at home.
    const double p = std::clamp(finiteOr(progress, 1), 0.0, 1.0);
    if (!cell || reduceMotion) {
        effect.opacity = p;
        return effect;
    }
    const double k = 1 - p;
    // The floor of 1 keeps the division below away from zero.
    const double width = finiteOr(home.width, 0) > 1 ? home.width : 1;
    // With a cell 100 wide and a home 400 wide, the scale is 0.25 at progress 0, 0.625 at 0.5 and
    // 1 at 1.
    effect.scale = 1 + k * (finiteOr(cell->width, width) / width - 1);
    // Centres are compared, not corners, because the render is scaled about its centre.
    const double cellX = finiteOr(cell->x + cell->width / 2, 0);
    const double cellY = finiteOr(cell->y + cell->height / 2, 0);
    const double homeX = finiteOr(home.x + home.width / 2, 0);
    const double homeY = finiteOr(home.y + home.height / 2, 0);
    effect.dx = k * (cellX - homeX);
    effect.dy = k * (cellY - homeY);
    return effect;
}

Arrival Arrival::of(bool shown, double delay, bool reduceMotion) {
    Arrival arrival;
    if (shown) {
        arrival.delay = std::max(finiteOr(delay, 0), 0.0);
        arrival.seconds = IconFlightMotion::seconds(IconFlightMotion::Kind::text);
        return arrival;
    }
    arrival.opacity = 0;
    arrival.offset = reduceMotion ? 0 : 8;
    arrival.seconds = IconFlightMotion::seconds(IconFlightMotion::Kind::textOut);
    return arrival;
}

} // namespace korvanta::app
