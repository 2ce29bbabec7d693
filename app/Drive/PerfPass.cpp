/*
 * Moves a position towards its target by elapsed time times speed, whatever the frame rate.
 * advance() holds the state, while the speed functions are pure. Once arrived, further calls
 * report arrival and move nothing.
 */
#include "app/Drive/PerfPass.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

double PerfPass::cruise(double sinceStart) {
    // Only the fraction of the second counts: at 2.5, f is 0.5, fallen 0.75 and the speed 937.5.
    const double f = sinceStart - std::floor(sinceStart);
    const double fallen = 1 - (1 - f) * (1 - f);
    return 1500 * (1 - 0.5 * fallen);
}

// Braking at a constant 3000 points per second squared (v² = 2ad): 375 points from the end this
// gives 1500.
double PerfPass::approach(double remaining) { return std::sqrt(6000 * std::max(remaining, 0.0)); }

double PerfPass::speed(double sinceStart, double remaining) {
    return std::max(std::min(approach(remaining), cruise(sinceStart)), 30.0);
}

PerfPass::Step PerfPass::advance(double frameTime) {
    Step step;
    if (arrived_) {
        step.arrived = true;
        return step;
    }
    if (!started_) {
        started_ = true;
        start_ = last_ = frameTime;
        step.left = std::abs(target_ - position_);
        return step;
    }
    // A frame time that runs backwards counts as no time passed.
    const double dt = std::max(frameTime - last_, 0.0);
    last_ = frameTime;
    const double remaining = std::abs(target_ - position_);
    const double since = frameTime - start_;
    // Capped at the distance left, so a long frame lands on the target instead of passing it.
    double move = std::min(dt * speed(since, remaining), remaining);
    if (position_ > target_) {
        move = -move;
    }
    position_ += move;
    step.move = move;
    step.left = std::abs(target_ - position_);
    step.flick = static_cast<long>(std::floor(std::max(since, 0.0)));
    step.moving = true;
    step.arrived = arrived_ = step.left < arrival;
    return step;
}

} // namespace korvanta::app
