#include "app/Banners/CopyConfirmation.hpp"

#include <algorithm>

namespace korvanta::app {

void CopyConfirmation::press(Clock::time_point now) {
    // Presses whose ends have passed no longer matter.
    std::erase_if(presses_, [this, now](Clock::time_point at) { return at + shown_ <= now; });
    presses_.push_back(now);
}

bool CopyConfirmation::copied(Clock::time_point now) const {
    // The latest event up to `now` decides: a press turns it on, a press's end turns it off.
    std::optional<Clock::time_point> on, off;
    for (Clock::time_point at : presses_) {
        if (at <= now && (!on || at > *on)) {
            on = at;
        }
        if (at + shown_ <= now && (!off || at + shown_ > *off)) {
            off = at + shown_;
        }
    }
    return on && (!off || *on >= *off);
}

std::optional<CopyConfirmation::Clock::time_point> CopyConfirmation::nextChange(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (Clock::time_point at : presses_) {
        if (at + shown_ > now && (!next || at + shown_ < *next)) {
            next = at + shown_;
        }
    }
    return next;
}

} // namespace korvanta::app
