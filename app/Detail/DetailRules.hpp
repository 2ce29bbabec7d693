#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Detail/CarouselSlot.hpp"

namespace korvanta::app {

// The detail view's focused slot and the rules that move it. The target slot is the one source
// of the focus: keys, scrolling and the change rules all act by setting it. `update` compares a
// new state with the one before and runs the change rules in their order, each on a change of its
// own value (never for the first state):
//  1. a flight home starts while a build slot is the target: the concept slot, at once;
//  2. the slot step changes while live: the target moves by the step times the serials passed
//     (several steps between two updates move several slots), clamped to the slots, animated;
//  3. the icon on screen changes from one icon to another: the concept slot, at once;
//  4. the open count changes between two non-zero values: the concept slot, at once;
//  5. the view stops being live: a running scroll stops, then the concept slot, at once;
//  6. the slots change and no longer hold the target: the slot now at the target's old position
//     (or the new last one, or the first when the target was not in the old list), at once.
// Each "show" sets the target and, when the slot is in the list, asks for a scroll to its
// position. Pure: no Qt objects, no clock.
class DetailRules {
public:
    struct Step {
        std::uint64_t serial = 0;
        long by = 0;
        bool operator==(const Step&) const = default;
    };

    struct State {
        bool live = false;
        // "set/slug" while live.
        std::optional<std::string> iconKey;
        // The flight under way: its id, and whether it goes home.
        std::optional<std::string> flight;
        bool flightHome = false;
        // The model's slot step while live; none while not.
        std::optional<Step> step;
        std::int64_t opens = 0;
        std::vector<CarouselSlot> slotList{CarouselSlot::conceptSlot()};
    };

    // A scroll the host should make: to the slot at `position`, animated or at once.
    struct Move {
        std::size_t position = 0;
        bool animated = false;
        bool operator==(const Move&) const = default;
    };

    struct Outcome {
        // Whether a running animated scroll must stop (before the moves).
        bool stop = false;
        std::vector<Move> moves;
    };

    const CarouselSlot& target() const { return target_; }
    // The target's position in `slots`, 0 when it is not there.
    std::size_t focus(const std::vector<CarouselSlot>& slotList) const;
    static std::optional<std::size_t> positionOf(const CarouselSlot& slot, const std::vector<CarouselSlot>& slotList);

    // Sets the target; a move to it when it is in `slots`.
    std::optional<Move> show(const CarouselSlot& slot, const std::vector<CarouselSlot>& slotList, bool animated);
    // Runs the change rules against the state before; the first state is only recorded.
    Outcome update(const State& next);
    // Scrolling came to rest nearest to `nearest`: that slot becomes the target when it is in
    // the list (nothing scrolls; free scrolling does not snap). True when the target changed.
    bool settle(long nearest);

private:
    CarouselSlot target_;
    std::optional<State> last_;
};

} // namespace korvanta::app
