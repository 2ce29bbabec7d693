/*
 * Works out the selection ring's frame and corner from the icon's size.
 */
#include "app/Look/IconRing.hpp"

namespace korvanta::app {

QRectF IconRing::around(const QRectF& icon) { return icon.adjusted(-gap, -gap, gap, gap); }

// A side of 100 gives 22.37 + 4 = 26.37.
double IconRing::corner(double iconSide) { return iconSide * cornerShare + gap; }

} // namespace korvanta::app
