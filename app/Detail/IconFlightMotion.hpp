#pragma once

#include <QEasingCurve>

namespace korvanta::app {

// The five motions of an icon's flight: each a cubic Bézier from (0, 0) to (1, 1) through two
// inner control points, and a duration.
class IconFlightMotion {
public:
    enum class Kind {
        render,     // the opening flight, progress 0 to 1
        renderHome, // the flight home, progress back to 0
        gridFade,   // the grid page's fade while a flight exists
        text,       // chrome coming back (after its delay)
        textOut,    // chrome leaving
    };

    struct Points {
        double x1;
        double y1;
        double x2;
        double y2;
    };

    static Points points(Kind kind);
    static double seconds(Kind kind);
    static QEasingCurve curve(Kind kind);
};

} // namespace korvanta::app
