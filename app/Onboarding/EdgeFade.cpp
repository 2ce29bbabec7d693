#include "app/Onboarding/EdgeFade.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

EdgeFade::Edges EdgeFade::of(double contentY, double contentHeight, double height, double reach) {
    Edges edges;
    if (!std::isfinite(contentY) || !std::isfinite(contentHeight) || !std::isfinite(height) ||
        !std::isfinite(reach) || !(height > 0) || !(reach > 0)) {
        return edges;
    }
    // The fades never cross: each takes at most half of the area.
    const double band = std::min(reach, height / 2);
    edges.topStop = band / height;
    edges.bottomStop = 1 - band / height;
    // Content above the top edge (an overshoot below 0 hides none) and below the bottom edge.
    const double above = std::max(0.0, contentY);
    const double below = std::max(0.0, contentHeight - height - contentY);
    edges.top = std::min(1.0, above / reach);
    edges.bottom = std::min(1.0, below / reach);
    return edges;
}

void EdgeFade::set(double& field, double value) {
    if (field == value) {
        return;
    }
    field = value;
    const Edges next = of(contentY_, contentHeight_, height_, reach_);
    edges_ = next;
    emit changed();
}

} // namespace korvanta::app
