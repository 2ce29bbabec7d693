/*
 * Holds the flight's timing table and builds easing curves from it.
 */
#include "app/Detail/IconFlightMotion.hpp"

#include <QPointF>

namespace korvanta::app {

IconFlightMotion::Points IconFlightMotion::points(Kind kind) {
    switch (kind) {
    case Kind::render:
    case Kind::renderHome:
        return {0.32, 0.72, 0, 1};
    case Kind::gridFade:
    case Kind::text:
    case Kind::textOut:
        // The three kinds share the curve after the switch; with no default, a compiler can warn
        // about a kind left out.
        break;
    }
    return {0.23, 1, 0.32, 1};
}

double IconFlightMotion::seconds(Kind kind) {
    switch (kind) {
    case Kind::render:
        return 0.42;
    case Kind::renderHome:
        return 0.34;
    case Kind::gridFade:
        return 0.2;
    case Kind::text:
        return 0.36;
    case Kind::textOut:
        break;
    }
    return 0.15;
}

QEasingCurve IconFlightMotion::curve(Kind kind) {
    const Points p = points(kind);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The spline starts at (0, 0) by itself, and Qt needs its last segment to end at (1, 1).
    curve.addCubicBezierSegment(QPointF(p.x1, p.y1), QPointF(p.x2, p.y2), QPointF(1, 1));
    return curve;
}

} // namespace korvanta::app
