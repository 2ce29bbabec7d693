#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/Conversation/Harness.hpp"
#include "app/Chat/Rows/TerminalFix.hpp"
#include "app/Hosts/CLIInstall.hpp"

namespace korvanta::app {

// What a chat offers when its agent is signed out: the agent's own sign-in command, to copy or to
// run in a terminal ("claude auth login", "codex login"). The chat cannot sign in for the agent:
// the agent's sign-in opens a browser and waits on a terminal. Also answers the slash commands the
// agent's own screen has for signing in and out, which a chat cannot run.
class AgentSignIn {
public:
    AgentSignIn() = delete;

    // The failure text says the agent is signed out (Claude Code's "Not logged in · Please run
    // /login", an expired or refused sign-in, Codex's "401 Unauthorized" or "codex login").
    static bool signedOut(std::string_view failure);

    // The agent's sign-in command: `claude auth login` (by its path, shortened under the home
    // folder and quoted, when another or no claude comes first on the search path) or
    // `codex login`. The terminal runs the located program by its full path, with the login
    // environment's CLAUDE_CONFIG_DIR or CODEX_HOME (whatever the terminal's own environment
    // says), in `cwd`, the chat's project folder: the sign-in lands where the chat's agent reads
    // it. Where that variable is no absolute path the agent takes it from the folder it starts
    // in, so the command shown goes to `cwd` first ("cd '<cwd>' && claude auth login").
    static TerminalFix fix(agent::Harness harness, const CLIInstall& install, const std::filesystem::path& cwd);
    // The same for `claude auth logout`, `codex logout`.
    static TerminalFix signOut(agent::Harness harness, const CLIInstall& install, const std::filesystem::path& cwd);

    // A chat's answer to a slash command it does not send.
    struct Answer {
        std::string text;
        std::optional<TerminalFix> fix;
        bool operator==(const Answer&) const = default;
    };
    // The answer when `typed` (the whole message, trimmed) is "/login" or "/logout", the agent's
    // own screen's commands; nothing for any other text. Without a located program the answer
    // offers no command to run. Where the sign-in's folder lies in the project folder `cwd` (its
    // variable is no absolute path), the answer says so.
    static std::optional<Answer> slashCommand(agent::Harness harness, std::string_view typed,
                                              const std::optional<CLIInstall>& install,
                                              const std::filesystem::path& cwd);

    // The agent's command words as a user types them: "claude" or "codex" when that name on the
    // search path is the located program, else its path (home shortened to ~, quoted).
    static std::string word(agent::Harness harness, const CLIInstall& install);
};

} // namespace korvanta::app
