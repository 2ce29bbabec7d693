#include "app/Detail/DetailRules.hpp"

#include <algorithm>

namespace korvanta::app {

std::optional<std::size_t> DetailRules::positionOf(const CarouselSlot& slot, const std::vector<CarouselSlot>& slotList) {
    auto found = std::find(slotList.begin(), slotList.end(), slot);
    if (found == slotList.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - slotList.begin());
}

std::size_t DetailRules::focus(const std::vector<CarouselSlot>& slotList) const { return positionOf(target_, slotList).value_or(0); }

std::optional<DetailRules::Move> DetailRules::show(const CarouselSlot& slot, const std::vector<CarouselSlot>& slotList,
                                                   bool animated) {
    target_ = slot;
    if (auto at = positionOf(slot, slotList)) {
        return Move{*at, animated};
    }
    return std::nullopt;
}

DetailRules::Outcome DetailRules::update(const State& next) {
    Outcome outcome;
    if (!last_) {
        last_ = next;
        return outcome;
    }
    const State old = *last_;
    last_ = next;
    const auto& slotList = next.slotList;
    auto showAt = [&](const CarouselSlot& slot, bool animated) {
        if (auto move = show(slot, slotList, animated)) {
            outcome.moves.push_back(*move);
        }
    };
    // 1. A flight home starts from the concept render.
    if (next.flight != old.flight && next.flight && next.flightHome && target_.isBuild()) {
        showAt(CarouselSlot::conceptSlot(), false);
    }
    // 2. Slot steps, several at once when they came between two updates.
    if (next.step != old.step && next.step && old.step) {
        if (auto p = positionOf(target_, slotList)) {
            const long count = static_cast<long>(slotList.size());
            const long serials = static_cast<long>(next.step->serial - old.step->serial);
            const long steps = std::max(1L, serials);
            const long q = std::clamp(static_cast<long>(*p) + next.step->by * steps, 0L, count - 1);
            if (q != static_cast<long>(*p)) {
                showAt(slotList[static_cast<std::size_t>(q)], true);
            }
        }
    }
    // 3. Another icon opens on its concept slot.
    if (next.iconKey != old.iconKey && next.iconKey && old.iconKey) {
        showAt(CarouselSlot::conceptSlot(), false);
    }
    // 4. The icon was opened again while the view was live.
    if (next.opens != old.opens && next.opens != 0 && old.opens != 0) {
        showAt(CarouselSlot::conceptSlot(), false);
    }
    // 5. The view leaves the screen: the next icon opens on its concept slot.
    if (old.live && !next.live) {
        outcome.stop = true;
        showAt(CarouselSlot::conceptSlot(), false);
    }
    // 6. The focused slot went away: the one that took its place, or the new last one.
    if (next.slotList != old.slotList && !slotList.empty() && !positionOf(target_, slotList)) {
        CarouselSlot replacement = slotList.front();
        if (auto before = positionOf(target_, old.slotList)) {
            replacement = slotList[std::min(slotList.size() - 1, *before)];
        }
        showAt(replacement, false);
    }
    return outcome;
}

bool DetailRules::settle(long nearest) {
    if (!last_ || nearest < 0 || nearest >= static_cast<long>(last_->slotList.size())) {
        return false;
    }
    const CarouselSlot& slot = last_->slotList[static_cast<std::size_t>(nearest)];
    if (slot == target_) {
        return false;
    }
    target_ = slot;
    return true;
}

} // namespace korvanta::app
