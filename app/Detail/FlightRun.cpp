/*
 * Tracks one flight by its id, from the animation follow hands out to the single end that lands
 * it.
 */
#include "app/Detail/FlightRun.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

double FlightRun::startProgress(const std::optional<IconFlight>& flight) {
    return flight && flight->way == IconFlight::Way::open ? 0 : 1;
}

std::optional<FlightRun::Animation> FlightRun::follow(const std::optional<IconFlight>& flight, double progress) {
    if (!flight || running_ == flight->id) {
        return std::nullopt;
    }
    // The id stays after landing, so the same id starts nothing again; each flight needs its own.
    // Replacing it is what makes a late end of the older flight return false.
    running_ = flight->id;
    landed_ = false;
    Animation animation;
    animation.flight = flight->id;
    if (flight->way == IconFlight::Way::open) {
        animation.from = 0;
        animation.to = 1;
        animation.motion = IconFlightMotion::Kind::render;
    } else {
        // An opening turned round at 0.4 runs from 0.4 to 0.
        animation.from = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 1;
        animation.to = 0;
        animation.motion = IconFlightMotion::Kind::renderHome;
    }
    return animation;
}

bool FlightRun::ended(const std::string& flight) {
    if (!running_ || *running_ != flight || landed_) {
        return false;
    }
    landed_ = true;
    return true;
}

} // namespace korvanta::app
