#include "app/Pane/PaneTexts.hpp"

#include <vector>

#include "app/Base/RelativeDate.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Chat/ModelChoices.hpp"
#include "app/Options/ChoiceChips.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Skill/CodexVersion.hpp"

namespace korvanta::app {

namespace {

constexpr const char* dot = " \u00b7 ";

std::string name(agent::Harness harness) { return std::string(agent::displayName(harness)); }

} // namespace

std::string PaneTexts::title(const std::optional<agent::ConversationScope>& scope, const AgentHome* home) {
    if (!scope) {
        return "Sessions";
    }
    if (home == nullptr) {
        return {};
    }
    if (scope->kind() == agent::ConversationScope::Kind::icon) {
        const std::string& slug = scope->slug().value_or(std::string());
        const auto icon = home->icon(scope->setID(), slug);
        return OutsideText::plain(icon ? icon->icon.title : slug);
    }
    const auto set = home->set(scope->setID());
    return OutsideText::plain(set ? set->title : scope->setID());
}

std::string PaneTexts::menuLine(agent::Harness harness, const std::string& caption) {
    return name(harness) + dot + OutsideText::plain(caption);
}

namespace {

std::string sessionLabelWith(const agent::SessionSummary& session, const std::string& when) {
    const std::string title =
        session.title ? OutsideText::plain(agent::SessionSummary::clip(*session.title, PaneTexts::sessionTitleLimit))
                      : "Untitled Session";
    return title + dot + when + dot + name(session.harness);
}

} // namespace

std::string PaneTexts::sessionLabel(const agent::SessionSummary& session, Date now) {
    return sessionLabelWith(session, RelativeDate::text(session.modified, now));
}

std::string PaneTexts::sessionLabel(const agent::SessionSummary& session, Date now, const icu::Calendar& calendar,
                                    const icu::Locale& locale) {
    return sessionLabelWith(session, RelativeDate::text(session.modified, now, calendar, locale));
}

std::string PaneTexts::placeholder(bool busy, agent::Harness harness, const agent::ConversationScope& scope,
                                   bool asking) {
    if (busy && asking) {
        return name(harness) + " waits for your answer above";
    }
    if (busy) {
        return name(harness) + " is working\u2026";
    }
    return scope.kind() == agent::ConversationScope::Kind::icon ? "Ask for a change to this icon"
                                                                 : "Describe a direction, or ask for changes";
}

std::string PaneTexts::styleLabel(const DesignSkill& skill) { return ChoiceChips::title(skill); }

std::string PaneTexts::optionsValue(agent::Harness harness, const std::string& model, const DesignSkill& skill,
                                    agent::PermissionMode mode) {
    return name(harness) + ", " + model + ", " + skill.name() + " style, " + std::string(ModelChoices::modeName(mode)) +
           " permissions";
}

std::pair<std::string, std::string> PaneTexts::emptyLines(const agent::ConversationScope& scope,
                                                          agent::Harness harness) {
    std::string first = name(harness);
    first += scope.kind() == agent::ConversationScope::Kind::icon
                 ? " refines this icon: every change is a new icon in its set."
                 : " designs this set's icons in the project folder with the korvanta command.";
    std::string second =
        harness == agent::Harness::codex
            ? "After the first message, the same session continues in a terminal: Open in Terminal, under the clock."
            : "The same session continues in a terminal: Open in Terminal, under the clock.";
    return {std::move(first), std::move(second)};
}

std::string PaneTexts::missingHeadline(agent::Harness harness, const std::optional<std::string>& outdated) {
    return name(harness) + (outdated ? " needs an update" : " is not installed");
}

std::string PaneTexts::missingDetail(agent::Harness harness, const std::optional<std::string>& outdated) {
    const std::string tool(agent::executable(harness));
    if (!outdated) {
        return "Korvanta runs the " + tool +
               " command line tool in this project. The requirements list shows how to install it.";
    }
    const std::vector<int> minimum(std::begin(CodexVersion::minimum), std::end(CodexVersion::minimum));
    return "Korvanta needs " + tool + " " + CodexVersion::text(minimum) + " or newer, and " + OutsideText::plain(*outdated) +
           " is installed. The requirements list shows how to update it.";
}

} // namespace korvanta::app
