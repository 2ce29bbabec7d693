#pragma once

#include <string>
#include <vector>

#include "agent/Requirements/RequirementCheck.hpp"
#include "agent/Requirements/RequirementFix.hpp"
#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// How the requirements sheet draws a requirement's state and lays out its fixes. Colours are
// the names of the shared look's colour tokens ("green", "textTertiary", ...), which the views
// resolve. Pure.
struct RequirementLook {
    using State = agent::RequirementCheck::State;

    // The glyph at the start of a row: a symbol in a colour, or the small activity indicator
    // (an empty symbol) while the row checks.
    struct Glyph {
        std::string symbol;
        std::string color;
        friend bool operator==(const Glyph&, const Glyph&) = default;
    };
    // The state badge: its text colour and the capsule's fill (a token at an opacity).
    struct Badge {
        std::string text;
        std::string fill;
        double fillOpacity = 1;
        friend bool operator==(const Badge&, const Badge&) = default;
    };
    // One button under a row: a link to open or an action to run, in the row's fix order.
    struct Button {
        std::string title;
        agent::RequirementFix::Kind kind = agent::RequirementFix::Kind::link;
        // The fix's place in the check's list of fixes.
        int fix = 0;
        bool primary = false;
        bool enabled = true;
        friend bool operator==(const Button&, const Button&) = default;
    };
    // The fix block: the commands to copy, then the buttons.
    struct Fixes {
        std::vector<std::string> commands;
        std::vector<Button> buttons;
        friend bool operator==(const Fixes&, const Fixes&) = default;
    };

    static Glyph glyph(State state, bool required);
    static Badge badge(State state, bool required);
    // The first button is primary only when there are no commands; an action is always primary
    // and cannot run while its row checks; links and copying stay usable.
    static Fixes fixes(const agent::RequirementCheck& check);
    // The line under the sheet's title.
    static std::string summary(const agent::RequirementsReport& report);
    // "checking", "ready", "notice", "missing".
    static std::string stateName(State state);
};

} // namespace korvanta::app
