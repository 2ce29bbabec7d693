#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "agent/Requirements/IconComposerProbe.hpp"
#include "agent/Requirements/Requirement.hpp"
#include "agent/Requirements/RequirementCheck.hpp"
#include "agent/Requirements/RequirementsReport.hpp"

namespace korvanta::app {

// One row of the walkthrough's requirements checklist as it reads a report: its own title, the
// commands shown under it, at most one fix button and the status pill. Colours are the names of
// the shared look's colour tokens. Pure.
struct ChecklistRow {
    using State = agent::RequirementCheck::State;

    // The pill at the end of a row in the notice and missing states.
    struct Pill {
        std::string text;
        std::string textColor;
        std::string fill;
        double fillOpacity = 1;
        friend bool operator==(const Pill&, const Pill&) = default;
    };
    // The row's one button: its title, the fix's place in the check's fixes, and whether it is
    // the primary one.
    struct Button {
        std::string title;
        int fix = 0;
        bool primary = false;
        friend bool operator==(const Button&, const Button&) = default;
    };

    // The checklist's fixed order: the agents first, then what they use.
    static constexpr std::array<agent::Requirement, 5> order = {
        agent::Requirement::claude, agent::Requirement::codex, agent::Requirement::imageModel,
        agent::Requirement::tools, agent::Requirement::iconComposer};

    // The requirement's own title, as the requirements sheet shows it.
    static std::string title(agent::Requirement requirement);
    // An agent's row while its probe found no program at all.
    static bool absent(const agent::RequirementsReport& report, agent::Requirement requirement);
    // The commands to copy: shown for a notice, and for a missing item that is required or that
    // is installed but not usable; an optional agent that is not installed shows none.
    static std::vector<std::string> commands(const agent::RequirementCheck& check, bool required, bool absent);
    // The first link or action fix as a button; commands never become buttons. Primary only while
    // the item is missing and required.
    static std::optional<Button> button(const agent::RequirementCheck& check, bool required);
    // A link's button title: the agents' own pages have fixed titles.
    static std::string linkTitle(const std::string& title, const std::string& url);
    // The pill of a notice or missing state; none in the other states.
    static std::optional<Pill> pill(const agent::RequirementCheck& check, bool required);
    // The application bundle a found renderer lives in: the path up to its last ".app/", with
    // ".app". None for a probe that found nothing or a path outside any bundle.
    static std::optional<std::string> bundlePath(const agent::IconComposerProbe& probe);
};

} // namespace korvanta::app
