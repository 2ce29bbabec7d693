/*
 * Builds the shell commands that sign an agent in or out, recognises failure texts that mean it is
 * signed out, and answers "/login" and "/logout" typed into a chat. Sign-in and sign-out share one
 * builder, which yields a readable command to show and a second one for a terminal to run. The
 * second spells out the folder variable and the full program path, so it does not depend on what
 * the terminal has set. The class holds no state: results follow from the arguments, the file
 * system and the application's environment.
 */
#include "app/Chat/AgentSignIn.hpp"

#include <system_error>

#include "app/Chat/ChatText.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Process/ExecutableSearch.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

// Follows links so that two names of one program compare equal; a path that cannot be resolved is
// compared as given.
std::string resolved(const fs::path& path) {
    auto real = CurrentProcess::realPath(path);
    return (real ? *real : path).string();
}

// The variable that moves the folder where the agent keeps its sign-in.
std::string folderVariable(agent::Harness harness) {
    return harness == agent::Harness::claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME";
}

// That folder in the login environment, as the agent reads it: relative when the variable is.
fs::path signInFolder(agent::Harness harness, const Environment& environment) {
    return harness == agent::Harness::claude ? SkillHarness::claudeConfigDir(environment)
                                             : SkillHarness::codexHome(environment);
}

TerminalFix make(agent::Harness harness, const CLIInstall& install, std::string_view words, const fs::path& cwd) {
    TerminalFix fix;
    fix.command = AgentSignIn::word(harness, install) + " " + std::string(words);
    if (signInFolder(harness, install.environment).is_relative()) {
        // The folder lies where the agent starts: in the project folder, as the chat starts it.
        fix.command = "cd " + SkillText::shellQuoted(cwd.string()) + " && " + fix.command;
    }
    // The terminal's environment is the application's, which may name another folder, or none:
    // the agent runs with the chat's, so the sign-in lands where the chat's agent reads it.
    const std::string variable = folderVariable(harness);
    // The variable is assigned even when the chat's environment lacks it, so a value from the
    // terminal's own environment cannot get through. `exec` puts the agent in the shell's place.
    fix.run = variable + "=" + TerminalHandOver::singleQuoted(nonEmptyValue(install.environment, variable).value_or("")) +
              " exec " + TerminalHandOver::singleQuoted(install.executable.string()) + " " + std::string(words);
    fix.terminal = TerminalHandOver::terminal(currentEnvironment()).has_value();
    return fix;
}

// Fixed words that go into both commands unquoted, so they must stay free of shell characters.
std::string_view loginWords(agent::Harness harness) { return harness == agent::Harness::claude ? "auth login" : "login"; }

std::string_view logoutWords(agent::Harness harness) {
    return harness == agent::Harness::claude ? "auth logout" : "logout";
}

} // namespace

bool AgentSignIn::signedOut(std::string_view failure) {
    const std::string lower = TextRules::lowercased(failure);
    // The text is lowercased first, so each part here must be lower case to match. A hit anywhere
    // in the failure counts; an empty failure matches nothing.
    for (std::string_view part : {"not logged in", "please run /login", "invalid api key", "oauth token has expired",
                                  "authentication_failed", "401 unauthorized", "codex login", "not signed in",
                                  "sign in again", "log in again", "refresh token"}) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string AgentSignIn::word(agent::Harness harness, const CLIInstall& install) {
    const std::string name(agent::rawValue(harness));
    const std::string path = nonEmptyValue(install.environment, "PATH").value_or("");
    // The bare name is enough only when the search path leads to this same program; another copy
    // found first would sign in with the wrong one.
    if (auto found = ExecutableSearch::find(name, path); found && resolved(*found) == resolved(install.executable)) {
        return name;
    }
    const std::string home = UserFolders::home(install.environment).string();
    const std::string full = install.executable.string();
    // The slash check keeps a sibling folder out: with home "/home/me" (8 characters),
    // "/home/me/bin/claude" has '/' at index 8 and becomes ~/ plus the quoted "bin/claude", while
    // "/home/mel/bin/claude" has 'l' there and stays whole. The size check keeps that index in
    // range.
    if (!home.empty() && home != "/" && full.size() > home.size() + 1 && full.compare(0, home.size(), home) == 0 &&
        full[home.size()] == '/') {
        // The tilde stays outside the quotes, as a shell does not expand a quoted one.
        return "~/" + SkillText::shellQuoted(full.substr(home.size() + 1));
    }
    return SkillText::shellQuoted(full);
}

TerminalFix AgentSignIn::fix(agent::Harness harness, const CLIInstall& install, const fs::path& cwd) {
    return make(harness, install, loginWords(harness), cwd);
}

TerminalFix AgentSignIn::signOut(agent::Harness harness, const CLIInstall& install, const fs::path& cwd) {
    return make(harness, install, logoutWords(harness), cwd);
}

std::optional<AgentSignIn::Answer> AgentSignIn::slashCommand(agent::Harness harness, std::string_view typed,
                                                             const std::optional<CLIInstall>& install,
                                                             const fs::path& cwd) {
    // " /Login " is taken as "/login", but "/login now" is no match and yields nothing.
    const std::string command = TextRules::lowercased(TextRules::trimmed(typed));
    const bool login = command == "/login";
    if (!login && command != "/logout") {
        return std::nullopt;
    }
    const std::string agent = ChatText::agentName(harness);
    const std::string_view words = login ? loginWords(harness) : logoutWords(harness);
    std::optional<TerminalFix> fix;
    if (install) {
        // The class name is needed here because the local `fix` hides the method.
        fix = login ? AgentSignIn::fix(harness, *install, cwd) : signOut(harness, *install, cwd);
    }
    const std::string shown = fix ? fix->command : std::string(agent::rawValue(harness)) + " " + std::string(words);
    Answer answer;
    answer.text = std::string(login ? "/login" : "/logout") + " works on " + agent +
                  "'s own screen, which a chat does not show. Run " + shown + " in a terminal" +
                  (login ? ", then send your message again." : ".");
    if (install) {
        // A relative folder is joined to the project folder for display: "cfg" in "/work/app" is
        // shown as "/work/app/cfg".
        if (const fs::path folder = signInFolder(harness, install->environment); folder.is_relative()) {
            const std::string variable = folderVariable(harness);
            answer.text += " " + variable + " (\"" + nonEmptyValue(install->environment, variable).value_or("") +
                           "\") is not an absolute path, so " + agent + " keeps the sign-in of this project's chats in " +
                           (cwd / folder).string() + ".";
        }
    }
    answer.fix = std::move(fix);
    return answer;
}

} // namespace korvanta::app
