#pragma once

#include <vector>

#include <QPointF>

namespace korvanta::app {

// The walkthrough backdrop's lattice: hairlines one cell apart and four crosshairs on crossings.
// The lattice is drawn once per size, one cell wider than the space on each side, and slides by
// moving that drawing, so a step redraws nothing.
struct Lattice {
    static constexpr double pitch = 40;
    // Where a line's centre falls relative to the drawing's centre, in cells: the centre lies in
    // the middle of a cell.
    static constexpr double phase = 0.5;

    // The positions of the lines along one axis of a drawing `extent` long centred at `centre`:
    // the first at or before 0, the last at or after the extent, in increasing order.
    static std::vector<double> steps(double centre, double extent, double cellPitch = pitch,
                                     double cellPhase = phase);
    // How far the drawing moves for a shift of the whole lattice: the remainder of the shift by a
    // cell (with the shift's sign), so a step forward slides one cell left and wraps back to 0.
    static double slide(double shift, double cellPitch = pitch);
    // The shift of the lattice on the step at `index`.
    static double shift(int index, bool reduceMotion);
    // The crosshairs' centres relative to the backdrop's centre.
    static std::vector<QPointF> crosshairs();
    // When crosshair `number` starts to fade in after the backdrop first shows, in seconds.
    static double crosshairDelay(int number);
};

} // namespace korvanta::app
