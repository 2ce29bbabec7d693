#pragma once

namespace korvanta::app {

// One scroll pass of the performance drive, advanced once per frame: from the view's origin y
// towards a target, at a cruise speed that starts every whole second of the pass at 1500 points
// per second and eases towards 750 before the next, slowed near the end to √(6000 × remaining)
// and never below 30 points per second. The pass is over once it is less than half a point from
// its target. The first frame only takes the time; movement starts with the second.
class PerfPass {
public:
    PerfPass(double from, double target) : position_(from), target_(target) {}

    struct Step {
        // Points moved in this frame (negative towards a smaller origin y).
        double move = 0;
        // Distance left after it.
        double left = 0;
        // Whole seconds of the pass at this frame: each starts a new wheel gesture.
        long flick = 0;
        // False on the first frame, which moves nothing.
        bool moving = false;
        bool arrived = false;
    };

    // The frame that will show at `frameTime` (seconds).
    Step advance(double frameTime);

    double position() const { return position_; }
    double target() const { return target_; }
    bool arrived() const { return arrived_; }

    // Points per second at a point of the pass (seconds since its first frame).
    static double cruise(double sinceStart);
    static double approach(double remaining);
    static double speed(double sinceStart, double remaining);

    static constexpr double arrival = 0.5;

private:
    double position_;
    double target_;
    double start_ = 0;
    double last_ = 0;
    bool started_ = false;
    bool arrived_ = false;
};

} // namespace korvanta::app
