/*
 * Turns fractional movement into whole deltas and tracks the open gesture. A pass calls newPass(),
 * then step() and check() for each frame, then end(). The verdict on phases outlives the pass; the
 * carry and start don't.
 */
#include "app/Drive/PerfWheel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanta::app {

void PerfWheel::newPass() {
    carry_ = 0;
    flick_ = -1;
    startY_.reset();
}

std::vector<PerfWheel::Event> PerfWheel::step(double move, long flick) {
    carry_ += std::isfinite(move) ? move : 0;
    // Moves of 0.4 each give 0, then 1 with -0.2 carried, then 0, so rounding errors don't add up.
    const double whole = std::round(carry_);
    carry_ -= whole;
    constexpr double most = std::numeric_limits<std::int32_t>::max();
    const auto delta = static_cast<std::int32_t>(std::clamp(-whole, -most, most));
    if (plain_) {
        return {{delta, Phase::none}};
    }
    if (flick == flick_) {
        return {{delta, Phase::changed}};
    }
    std::vector<Event> events;
    flick_ = flick;
    // A gesture still open is closed before the next begins, within the same frame.
    if (touching_) {
        events.push_back({0, Phase::ended});
    }
    events.push_back({delta, Phase::began});
    touching_ = true;
    return events;
}

std::optional<PerfWheel::Event> PerfWheel::end() {
    if (!touching_) {
        return std::nullopt;
    }
    touching_ = false;
    return Event{0, Phase::ended};
}

bool PerfWheel::check(long delivered, double originY) {
    if (plain_ || judged_) {
        return false;
    }
    if (!startY_) {
        startY_ = originY;
    }
    if (delivered < judgedAt) {
        return false;
    }
    judged_ = true;
    if (std::abs(originY - *startY_) < 1) {
        plain_ = true;
        // Without this, end() would still send an ended phase after the switch to plain events.
        touching_ = false;
        return true;
    }
    return false;
}

} // namespace korvanta::app
