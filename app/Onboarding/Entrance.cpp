#include "app/Onboarding/Entrance.hpp"

#include <algorithm>

#include <QEasingCurve>
#include <QPointF>

namespace korvanta::app {

double Entrance::scale(Style style, bool revealed, bool reduceMotion) {
    if (shown(revealed, reduceMotion)) {
        return 1;
    }
    switch (style) {
    case Style::fade:
        return 1;
    case Style::settle:
        return 0.98;
    case Style::pop:
        return 0.92;
    case Style::sent:
        return 0.9;
    }
    return 1;
}

double Entrance::progress(double seconds, double hold, double delay) {
    const double linear = std::clamp((seconds - start(hold, delay)) / duration, 0.0, 1.0);
    static const QEasingCurve easeOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    return linear <= 0 ? 0 : linear >= 1 ? 1 : easeOut.valueForProgress(linear);
}

} // namespace korvanta::app
