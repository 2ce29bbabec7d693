#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

// How evenly a window drew during a drive: fed one frame timestamp per frame (seconds, monotonic),
// it counts the frames after the first and keeps the gaps longer than one and a half nominal
// frame intervals. The gaps that end while a stretch is open (the drive's own stages, not the
// waits between them) are also kept whole, for their spread.
class FrameTally {
public:
    // `start` is the clock's time when the measurement began; `nominal` the screen's frame interval
    // (1/60 s when the screen gives none).
    explicit FrameTally(double start, double nominal = 1.0 / 60.0);

    void tick(double timestamp);

    // The "frames" line's members: frames, long, worstMs, longFrames ([at s, length ms] pairs),
    // visible.
    nlohmann::json report(bool visible) const;

    std::int64_t frames() const { return frames_; }
    double worst() const { return worst_; }
    struct LongFrame {
        double at;     // seconds from the start to the frame before the gap
        double length; // seconds
    };
    const std::vector<LongFrame>& longFrames() const { return long_; }

    // Opens or closes a stretch: the gaps of frames that arrive while one is open are kept.
    void setStretch(bool open) { stretch_ = open; }
    // The gaps kept in stretches (seconds), in arrival order.
    const std::vector<double>& stretchGaps() const { return stretchGaps_; }
    // The nearest-rank percentile `p` (0 < p ≤ 1) of the kept gaps; 0 when none was kept.
    double stretchPercentile(double p) const;
    // How many kept gaps are long.
    std::int64_t stretchLong() const;

    // Rounds to `decimals` places, halves away from zero.
    static double rounded(double value, int decimals);

private:
    double nominal_;
    double start_;
    double last_ = 0;
    std::int64_t frames_ = 0;
    std::vector<LongFrame> long_;
    double worst_ = 0;
    bool stretch_ = false;
    std::vector<double> stretchGaps_;
};

} // namespace korvanta
