/*
 * Exercises the rules that decide which slot the carousel targets, without a view or a model. The
 * rules compare each state they are given with the previous one and answer with scroll moves and a
 * stop flag, while the target stays inside them between calls. So a test first feeds a starting
 * state, then a changed copy, and checks both the answer and the target. The last test covers the
 * other way in, where the position that scrolling came to rest at picks the target.
 */
#include "app/Detail/DetailRules.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

using Slot = CarouselSlot;
using Move = DetailRules::Move;

// The concept slot comes first, so a build's slot index is its position in the list plus one: for
// main, bold, soft, the last is slot 3.
std::vector<Slot> slotsOf(const std::vector<std::string>& builds) {
    std::vector<Slot> slotList{Slot::conceptSlot()};
    for (const auto& direction : builds) {
        slotList.push_back(Slot::build(direction));
    }
    return slotList;
}

// A state with the sun icon on screen, opened once. The step serial starts at 0 by default, so a
// test that sets the step to {3, 1} stands for three steps down since this state.
DetailRules::State live(const std::vector<std::string>& builds, std::uint64_t serial = 0, long by = 0) {
    DetailRules::State state;
    state.live = true;
    state.iconKey = "set-001/sun";
    state.step = DetailRules::Step{serial, by};
    state.opens = 1;
    state.slotList = slotsOf(builds);
    return state;
}

// Brings the rules to rest on `slot` of a live state.
DetailRules resting(const DetailRules::State& state, const Slot& slot) {
    // The first update only records the state. Without it, the update under test would have
    // nothing to compare with and would report no moves.
    DetailRules rules;
    rules.update(state);
    rules.show(slot, state.slotList, false);
    return rules;
}

TEST(DetailRules, TheChangeRulesMoveTheTarget) {
    struct Case {
        std::string name;
        DetailRules::State before;
        Slot restingOn;
        std::function<void(DetailRules::State&)> change;
        Slot target;
        std::vector<Move> moves;
        bool stop = false;
    };
    // Slot indexes here are concept 0, main 1, bold 2 and soft 3. A move's number is an index into
    // the list after the change: with main gone, bold is expected at 1.
    const auto three = live({"main", "bold", "soft"});
    // Only steps are expected to animate; each other move jumps. Clamping shows in the third row:
    // from bold at 2, three steps would reach 5, and the move stops at 3.
    for (const auto& c : std::vector<Case>{
             {"one Down moves one slot, animated", three, Slot::conceptSlot(), [](auto& s) { s.step = {1, 1}; },
              Slot::build("main"), {{1, true}}},
             {"three Downs before an update move three slots", live({"a", "b", "c", "d"}), Slot::conceptSlot(),
              [](auto& s) { s.step = {3, 1}; }, Slot::build("c"), {{3, true}}},
             {"steps are clamped at the last slot", three, Slot::build("bold"), [](auto& s) { s.step = {3, 1}; },
              Slot::build("soft"), {{3, true}}},
             {"Up on the concept slot changes nothing", three, Slot::conceptSlot(), [](auto& s) { s.step = {1, -1}; },
              Slot::conceptSlot(), {}},
             {"steps with the concept slot alone change nothing", live({}), Slot::conceptSlot(),
              [](auto& s) { s.step = {1, 1}; }, Slot::conceptSlot(), {}},
             {"a step while not live does nothing", [] { auto s = live({"main"}); s.live = false; s.iconKey.reset();
                                                         // With no step recorded beforehand, the one that
                                                         // arrives together with the icon has no earlier
                                                         // serial to be counted from, so it moves nothing.
                                                         s.step.reset(); return s; }(),
              Slot::conceptSlot(), [](auto& s) { s.step = {1, 1}; s.live = true; s.iconKey = "set-001/sun"; },
              Slot::conceptSlot(), {}},
             {"another icon opens on its concept slot", three, Slot::build("bold"),
              [](auto& s) { s.iconKey = "set-001/moon"; }, Slot::conceptSlot(), {{0, false}}},
             {"opening again while live: the concept slot", three, Slot::build("bold"), [](auto& s) { s.opens = 2; },
              Slot::conceptSlot(), {{0, false}}},
             {"a flight home starts from the concept render", three, Slot::build("soft"),
              [](auto& s) { s.flight = "f1"; s.flightHome = true; }, Slot::conceptSlot(), {{0, false}}},
             {"an opening flight moves nothing", three, Slot::build("soft"), [](auto& s) { s.flight = "f1"; },
              Slot::build("soft"), {}},
             {"leaving the screen stops the scroll and returns to the concept slot", three, Slot::build("soft"),
              [](auto& s) { s.live = false; s.iconKey.reset(); s.step.reset(); s.opens = 0; s.slotList = slotsOf({}); },
              Slot::conceptSlot(), {{0, false}}, true},
             {"removing the focused last build focuses the new last", three, Slot::build("soft"),
              [](auto& s) { s.slotList = slotsOf({"main", "bold"}); }, Slot::build("bold"), {{2, false}}},
             {"removing the focused build focuses the one that took its place", three, Slot::build("main"),
              [](auto& s) { s.slotList = slotsOf({"bold", "soft"}); }, Slot::build("bold"), {{1, false}}},
             {"removing a build above the focused one scrolls nothing", three, Slot::build("soft"),
              [](auto& s) { s.slotList = slotsOf({"bold", "soft"}); }, Slot::build("soft"), {}},
             {"builds arriving keep the concept slot", live({}), Slot::conceptSlot(),
              [](auto& s) { s.slotList = slotsOf({"main"}); }, Slot::conceptSlot(), {}},
         }) {
        DetailRules rules = resting(c.before, c.restingOn);
        // The change is applied to a copy of the state the rules already hold, so the update sees
        // just the fields that the case touches.
        DetailRules::State next = c.before;
        c.change(next);
        DetailRules::Outcome outcome = rules.update(next);
        EXPECT_EQ(rules.target(), c.target) << c.name;
        EXPECT_EQ(outcome.moves, c.moves) << c.name;
        EXPECT_EQ(outcome.stop, c.stop) << c.name;
    }
}

TEST(DetailRules, TheFirstStateIsOnlyRecordedAndRulesRunInTheirOrder) {
    // Opening from nothing: the icon, the open count and the slots all change from absent.
    DetailRules rules;
    DetailRules::State closed;
    EXPECT_TRUE(rules.update(closed).moves.empty());
    // Serial 4 is already above zero when the icon opens, yet nothing moves: steps taken before
    // the first live state are not replayed.
    auto open = live({"main"}, 4, 1);
    EXPECT_TRUE(rules.update(open).moves.empty());
    EXPECT_EQ(rules.target(), Slot::conceptSlot());

    // A step and a switch to another icon in one update: the step moves first, then the new
    // icon takes the view back to its concept slot.
    auto next = open;
    // Serial 5 after the recorded 4 makes one step, from the concept slot to slot 1.
    next.step = DetailRules::Step{5, 1};
    next.iconKey = "set-001/moon";
    auto outcome = rules.update(next);
    // Both moves are reported in order rather than merged, and the target is where the last one
    // leads.
    EXPECT_EQ(outcome.moves, (std::vector<Move>{{1, true}, {0, false}}));
    EXPECT_EQ(rules.target(), Slot::conceptSlot());
}

TEST(DetailRules, ScrollingToRestFocusesTheNearestSlotWithinTheList) {
    DetailRules rules;
    rules.update(live({"main", "bold"}));
    struct Case {
        long nearest;
        Slot target;
        bool changed;
    };
    // The rows share one set of rules, so their order matters: the second 2 reports no change
    // because bold is already the target. The list has slots 0 to 2, so -1 and 3 are outside it
    // and leave the target alone instead of being clamped.
    for (const auto& c : std::vector<Case>{{2, Slot::build("bold"), true},
                                           {2, Slot::build("bold"), false},
                                           {-1, Slot::build("bold"), false},
                                           {3, Slot::build("bold"), false},
                                           {0, Slot::conceptSlot(), true}}) {
        EXPECT_EQ(rules.settle(c.nearest), c.changed) << c.nearest;
        EXPECT_EQ(rules.target(), c.target) << c.nearest;
    }
    // The last row above left the concept slot as the target, hence 0. The index is looked up in
    // the list passed in, not in the one from the last update.
    EXPECT_EQ(rules.focus(slotsOf({"main", "bold"})), 0u);
    rules.settle(2);
    EXPECT_EQ(rules.focus(slotsOf({"main", "bold"})), 2u);
    EXPECT_EQ(rules.focus(slotsOf({"main"})), 0u) << "a target not in the list focuses the first slot";
}

} // namespace
} // namespace korvanta::app
