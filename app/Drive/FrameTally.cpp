/*
 * Turns a series of frame timestamps into gap statistics. tick gathers them one timestamp at a
 * time, and the report and stretch methods only read what it gathered, so they can be called at
 * any point of a measurement.
 */
#include "app/Drive/FrameTally.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta {

FrameTally::FrameTally(double start, double nominal)
    : nominal_(nominal > 0 && std::isfinite(nominal) ? nominal : 1.0 / 60.0), start_(start) {}

void FrameTally::tick(double timestamp) {
    // Zero stands for no earlier tick, so the first timestamp only sets the starting point and no
    // gap is counted for it.
    if (last_ > 0) {
        ++frames_;
        double gap = timestamp - last_;
        if (gap > 1.5 * nominal_) {
            long_.push_back({last_ - start_, gap});
        }
        worst_ = std::max(worst_, gap);
        if (stretch_) {
            stretchGaps_.push_back(gap);
        }
    }
    last_ = timestamp;
}

double FrameTally::stretchPercentile(double p) const {
    if (stretchGaps_.empty()) {
        return 0;
    }
    std::vector<double> sorted = stretchGaps_;
    std::sort(sorted.begin(), sorted.end());
    // With 10 gaps, p = 0.95 gives ceil(9.5) = 10, the largest, and p = 0.5 gives 5, the fifth
    // smallest. The clamp to 1 makes p = 0 the smallest instead of an index below the start.
    const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size()));
    const auto at = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(sorted.size())));
    return sorted[at - 1];
}

std::int64_t FrameTally::stretchLong() const {
    return std::count_if(stretchGaps_.begin(), stretchGaps_.end(), [this](double gap) { return gap > 1.5 * nominal_; });
}

double FrameTally::rounded(double value, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

nlohmann::json FrameTally::report(bool visible) const {
    nlohmann::json frames = nlohmann::json::array();
    for (const LongFrame& frame : long_) {
        frames.push_back({rounded(frame.at, 3), rounded(frame.length * 1000, 1)});
    }
    return {{"frames", frames_},
            {"long", static_cast<std::int64_t>(long_.size())},
            {"worstMs", rounded(worst_ * 1000, 1)},
            {"longFrames", frames},
            {"visible", visible}};
}

} // namespace korvanta
