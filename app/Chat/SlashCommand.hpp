#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/Conversation/Harness.hpp"

namespace korvanta::app {

// The chat's answers to the slash commands of the agents' own screens, which the chat cannot run
// (sent to Claude Code they only get "/model isn't available in this environment.", or reach its
// model as plain text; sent to Codex they start a model turn with the literal text): what to do
// instead, the chat's own control for it where there is one ("/model": the options under the
// message field; "/review": a message that asks for it), else the Terminal hand-over, which
// continues the chat on that screen. "/login" and "/logout" are answered by AgentSignIn.
class SlashCommand {
public:
    SlashCommand() = delete;

    // The command word of a message that is one slash command ("model" of "/model opus"); nothing
    // for any other message.
    static std::optional<std::string> name(std::string_view typed);

    // The answer for `typed` (the whole message, trimmed) when it is a command of the agent's own
    // screen that the chat cannot run; nothing for anything else (a skill's command or plain
    // text), which goes to the agent.
    static std::optional<std::string> answer(agent::Harness harness, std::string_view typed);
};

} // namespace korvanta::app
