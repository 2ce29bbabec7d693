#include "app/Detail/CarouselTrack.hpp"

#include <climits>
#include <cmath>

namespace korvanta::app {

CarouselTrack::CarouselTrack(QObject* parent) : QObject(parent) {}

void CarouselTrack::setOffset(double offset) {
    if (offset != offset_ && std::isfinite(offset)) {
        offset_ = offset;
        emit offsetChanged();
    }
}

void CarouselTrack::setSlotHeight(double height) { slotHeight_ = std::isfinite(height) && height > 0 ? height : 1; }

void CarouselTrack::setMargin(double margin) { margin_ = std::isfinite(margin) ? margin : 0; }

long CarouselTrack::nearest(double offset, double margin, double slotHeight, long fallback) {
    const double index = std::round((offset + margin) / slotHeight);
    if (!std::isfinite(index) || index > INT_MAX || index < INT_MIN) {
        return fallback;
    }
    return static_cast<long>(index);
}

void CarouselTrack::settleBand() {
    const long next = nearest();
    if (next != band_) {
        band_ = static_cast<int>(next);
        emit bandChanged();
    }
}

} // namespace korvanta::app
