#include "app/Onboarding/Lattice.hpp"

#include <cmath>

namespace korvanta::app {

std::vector<double> Lattice::steps(double centre, double extent, double cellPitch, double cellPhase) {
    std::vector<double> lines;
    if (!std::isfinite(centre) || !std::isfinite(extent) || !std::isfinite(cellPitch) || cellPitch <= 0 ||
        extent < 0) {
        return lines;
    }
    const auto first = static_cast<long long>(std::floor((0 - centre) / cellPitch - cellPhase));
    const auto last = static_cast<long long>(std::ceil((extent - centre) / cellPitch - cellPhase));
    lines.reserve(static_cast<size_t>(last - first + 1));
    for (long long i = first; i <= last; ++i) {
        lines.push_back(centre + cellPitch * (cellPhase + static_cast<double>(i)));
    }
    return lines;
}

double Lattice::slide(double shift, double cellPitch) {
    const double remainder = std::fmod(shift, cellPitch);
    return remainder == 0 ? 0 : remainder;
}

double Lattice::shift(int index, bool reduceMotion) { return reduceMotion ? 0 : -(index * pitch); }

std::vector<QPointF> Lattice::crosshairs() {
    return {{-220, -180}, {220, -220}, {-300, 180}, {300, 140}};
}

double Lattice::crosshairDelay(int number) { return 0.7 + 0.08 * number; }

} // namespace korvanta::app
