#pragma once

#include <string>

namespace korvanta::agent {

// What the application itself does for a fix.
enum class RequirementAction { installTools, updateTools, openImageSettings };

// One fix offered under a requirement: a command to copy, a page to open, or an action.
struct RequirementFix {
    enum class Kind { command, link, action };

    Kind kind = Kind::command;
    std::string text;  // command: the command; link, action: the button title
    std::string url;   // link
    RequirementAction action = RequirementAction::installTools; // action

    static RequirementFix command(std::string command) { return {Kind::command, std::move(command), {}, {}}; }
    static RequirementFix link(std::string title, std::string url) {
        return {Kind::link, std::move(title), std::move(url), {}};
    }
    static RequirementFix makeAction(std::string title, RequirementAction action) {
        return {Kind::action, std::move(title), {}, action};
    }

    friend bool operator==(const RequirementFix&, const RequirementFix&) = default;
};

} // namespace korvanta::agent
