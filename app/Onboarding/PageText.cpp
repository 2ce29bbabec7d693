#include "app/Onboarding/PageText.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include "app/Onboarding/Entrance.hpp"

namespace korvanta::app {

double PageText::lineExtra(double multiple, double size, double natural) {
    const double extra = multiple * size - natural;
    return std::isfinite(extra) ? std::max(0.0, extra) : 0.0;
}

double PageText::lineExtraOf(double multiple, double size, const QFont& font) {
    const QFontMetricsF metrics(font);
    return lineExtra(multiple, size, metrics.ascent() + metrics.descent() + metrics.leading());
}

} // namespace korvanta::app

namespace korvanta::app {

double PageText::entranceProgress(double seconds, double hold, double delay) {
    return Entrance::progress(seconds, hold, delay);
}

double PageText::entrancesEnd(double hold, double latestDelay) {
    return Entrance::start(hold, latestDelay) + Entrance::duration;
}

double PageText::hiddenScale(const QString& style) {
    Entrance::Style value = Entrance::Style::fade;
    if (style == QLatin1String("settle")) {
        value = Entrance::Style::settle;
    } else if (style == QLatin1String("pop")) {
        value = Entrance::Style::pop;
    } else if (style == QLatin1String("sent")) {
        value = Entrance::Style::sent;
    }
    return Entrance::scale(value, false, false);
}

} // namespace korvanta::app
