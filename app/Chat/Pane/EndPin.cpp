#include "app/Chat/Pane/EndPin.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

double EndPin::end(const Geometry& at) {
    const double top = at.originY - at.topMargin;
    return std::max(top, at.originY + at.contentHeight + at.bottomMargin - at.height);
}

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
    following_ = end(at) - at.contentY <= restReach;
    return follow(at);
}

std::optional<double> EndPin::jump(const Geometry& at) {
    following_ = true;
    return follow(at);
}

bool EndPin::blank(const Geometry& at, bool anyRowShown) {
    return !anyRowShown && at.contentHeight > at.height + 1;
}

double EndPin::nudged(const Geometry& at) {
    const double top = at.originY - at.topMargin;
    return at.contentY > top ? at.contentY - 1 : at.contentY + 1;
}

} // namespace korvanta::app
