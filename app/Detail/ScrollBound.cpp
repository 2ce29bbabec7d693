#include "app/Detail/ScrollBound.hpp"

#include <cmath>

namespace korvanta::app {

double ScrollBound::opacity() const {
    double closeness = inverted ? 0 : 1;
    if (active) {
        const double height = std::isfinite(slotHeight) && slotHeight > 0 ? slotHeight : 1;
        closeness = 1 - reach * std::abs(offset + margin - height * static_cast<double>(index)) / height;
        if (!(closeness > 0)) {
            closeness = 0;
        }
    }
    return inverted ? 1 - closeness : closeness;
}

} // namespace korvanta::app
