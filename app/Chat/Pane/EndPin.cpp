#include "app/Chat/Pane/EndPin.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

double EndPin::end(const Geometry& at) { return at.originY + std::max(0.0, at.contentHeight - at.height); }

std::optional<double> EndPin::follow(const Geometry& at) const {
    if (!following_) {
        return std::nullopt;
    }
    const double target = end(at);
    if (std::abs(target - at.contentY) <= deadBand) {
        return std::nullopt;
    }
    return target;
}

std::optional<double> EndPin::rested(const Geometry& at) {
    following_ = at.contentHeight - restReach <= (at.contentY - at.originY) + at.height;
    return follow(at);
}

std::optional<double> EndPin::jump(const Geometry& at) {
    following_ = true;
    return follow(at);
}

} // namespace korvanta::app
