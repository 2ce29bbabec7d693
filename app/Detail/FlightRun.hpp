#pragma once

#include <optional>
#include <string>

#include "app/Detail/IconFlightMotion.hpp"
#include "app/Project/IconFlight.hpp"

namespace korvanta::app {

// The concept render's side of a flight: which progress animation a new flight asks for, and
// which flight an ended animation lands. An opening flight runs the progress from 0 to 1; a
// flight home runs it from wherever it stands back to 0, so Escape during an opening turns the
// render round where it is. Every flight lands once, when its animation ends for whatever reason
// (finished, stopped, replaced); an animation of a flight already superseded lands nothing, so
// a late end never clears the newer flight. Pure; the view drives it.
class FlightRun {
public:
    struct Animation {
        std::string flight;
        double from = 0;
        double to = 1;
        IconFlightMotion::Kind motion = IconFlightMotion::Kind::render;

        bool operator==(const Animation&) const = default;
    };

    // The progress a freshly built concept slot starts at: 0 under an opening flight, else 1
    // (an icon opened from the keyboard stands at home at once).
    static double startProgress(const std::optional<IconFlight>& flight);

    // The model's flight is now `flight` and the progress stands at `progress`: the animation to
    // start, if any (none without a flight or for the flight already running).
    std::optional<Animation> follow(const std::optional<IconFlight>& flight, double progress);

    // The animation of `flight` ended: whether that flight is now to be landed (once).
    bool ended(const std::string& flight);

    const std::optional<std::string>& running() const { return running_; }

private:
    std::optional<std::string> running_;
    bool landed_ = false;
};

} // namespace korvanta::app
