#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace korvanta::app {

// The wheel events that carry a scroll pass of the performance drive: each frame's movement
// becomes one pixel delta (fractions carried to the next frame, halves rounded away from zero;
// moving down, towards a larger origin y, gives negative deltas). Every pass and every whole
// second of a pass begins a gesture, the pass's end ends it. When phased events have not moved
// the view by a point once twenty have been delivered, the events go without phases for the
// rest of the run: judged once, at the first check that sees twenty or more.
class PerfWheel {
public:
    enum class Phase { none = 0, began = 1, changed = 2, ended = 4 };

    struct Event {
        std::int32_t delta = 0;
        Phase phase = Phase::none;
        bool operator==(const Event&) const = default;
    };

    // A pass begins: no carry, no gesture number, no recorded start.
    void newPass();
    // The events for one frame's movement in gesture `flick`.
    std::vector<Event> step(double move, long flick);
    // The event that ends the open gesture at the pass's end (none when no gesture is open).
    std::optional<Event> end();

    // After each step: `delivered` events so far in the run, the view's origin y now. True when
    // the run falls back to events without phases (once).
    bool check(long delivered, double originY);

    bool plain() const { return plain_; }
    bool touching() const { return touching_; }
    bool judged() const { return judged_; }

    static constexpr long judgedAt = 20;

private:
    double carry_ = 0;
    long flick_ = -1;
    bool touching_ = false;
    bool plain_ = false;
    bool judged_ = false;
    std::optional<double> startY_;
};

} // namespace korvanta::app
