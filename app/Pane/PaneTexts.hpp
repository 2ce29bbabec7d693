#pragma once

#include <optional>
#include <string>
#include <utility>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"
#include "agent/Conversation/SessionSummary.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Skill/DesignSkill.hpp"

namespace korvanta::app {

class AgentHome;

// The chat pane's texts: the header's title and menu line, a past session's row, the composer's
// placeholder, the options button's label and accessibility value, and the lines of an empty
// chat and of a chat whose agent tool is missing or too old.
class PaneTexts {
public:
    PaneTexts() = delete;

    // "Sessions" without a chat; "" when the project is gone; the icon's or the set's title,
    // else its slug or id.
    static std::string title(const std::optional<agent::ConversationScope>& scope, const AgentHome* home);
    // The session menu's first line: the agent's name, " · " and the chat's caption.
    static std::string menuLine(agent::Harness harness, const std::string& caption);
    // A past session's row: its title clipped to 60 characters (or "Untitled Session"), the date
    // of its last change relative to `now` (`RelativeDate`, in the user's calendar and locale
    // unless given), and its agent, joined by " · ".
    static std::string sessionLabel(const agent::SessionSummary& session, Date now);
    static std::string sessionLabel(const agent::SessionSummary& session, Date now, const icu::Calendar& calendar,
                                    const icu::Locale& locale);
    static constexpr std::size_t sessionTitleLimit = 60;

    // `asking`: the turn waits for the user's answer on a card of the transcript.
    static std::string placeholder(bool busy, agent::Harness harness, const agent::ConversationScope& scope,
                                   bool asking = false);

    // The options button's label parts: the style as the label shows it, and the whole value
    // read to assistive technology.
    static std::string styleLabel(const DesignSkill& skill);
    static std::string optionsValue(agent::Harness harness, const std::string& model, const DesignSkill& skill,
                                    agent::PermissionMode mode);
    static constexpr const char* optionsHelp = "Agent, model, style, permissions and image model";

    // An empty chat's two lines.
    static std::pair<std::string, std::string> emptyLines(const agent::ConversationScope& scope,
                                                          agent::Harness harness);
    // The not-installed view's headline and explanation; `outdated` is the installed version of
    // a tool too old to use.
    static std::string missingHeadline(agent::Harness harness, const std::optional<std::string>& outdated);
    static std::string missingDetail(agent::Harness harness, const std::optional<std::string>& outdated);
};

} // namespace korvanta::app
