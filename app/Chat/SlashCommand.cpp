#include "app/Chat/SlashCommand.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "app/Chat/ChatText.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

using Instead = std::pair<std::string_view, std::string_view>;

constexpr std::string_view newSession = "New Session in the chat's session menu (\u2026) starts a fresh conversation.";
constexpr std::string_view sessions = "Sessions in the chat's session menu (\u2026) opens a past conversation.";
constexpr std::string_view model = "Choose the model in the options under the message field, under Model.";
constexpr std::string_view review = "Ask for the review in a message instead, saying what to look at, for example: "
                                    "Review my current changes and find issues.";

// Claude Code's own screen's commands the chat has a control for (or a message to send instead),
// and what to use instead.
constexpr Instead claudeControls[] = {
    {"model", model},
    {"permissions", "Choose what Claude Code may do without asking in the options under the message field, "
                    "under Permissions."},
    {"clear", newSession},
    {"new", newSession},
    {"reset", newSession},
    {"resume", sessions},
    {"cost", "The line under each reply shows what the turn cost and how long it took."},
    {"exit", "The chat ends Claude Code by itself once you leave the chat."},
    {"quit", "The chat ends Claude Code by itself once you leave the chat."},
    {"review", review},
};

// Claude Code's own screen's commands that only that screen runs: Claude Code 2.1.349 answers
// each, sent by a chat, with "isn't available in this environment", and passes /doctor on to the
// model as plain text (the chat starts it with --disable-slash-commands).
constexpr std::string_view claudeScreenOnly[] = {
    "add-dir", "agents", "autocompact", "bashes", "bug", "color", "compact", "config", "context", "doctor",
    "effort", "export", "extra-usage", "fast", "feedback", "focus", "goal", "help",
    "hooks", "ide", "init", "insights", "install-github-app", "mcp", "memory", "output-style",
    "plugin", "privacy-settings", "recap", "release-notes", "rename", "rewind", "sandbox",
    "security-review", "skills", "stats", "status", "statusline", "tasks", "terminal-setup",
    "theme", "upgrade", "usage", "vim"};

// Codex's own screen's commands. Sent by a chat, each is a plain message that starts a model
// turn. The list is what codex 0.177.3 itself shows: its command popup in a terminal (typing "/"
// in `codex`, every entry stepped through), the aliases it takes there (/quit, /btw), and the
// commands its own messages name that it lists only in some set-ups (/usage, /apps, /daybreak).
// /logout is answered by AgentSignIn.
constexpr Instead codexControls[] = {
    {"model", model},
    {"permissions", "Choose what Codex may do without asking in the options under the message field, "
                    "under Permissions."},
    {"clear", newSession},
    {"new", newSession},
    {"resume", sessions},
    {"exit", "The chat ends Codex by itself once you leave the chat."},
    {"quit", "The chat ends Codex by itself once you leave the chat."},
    {"review", review},
};

constexpr std::string_view codexScreenOnly[] = {
    "agents", "apps", "approve", "archive", "btw", "cd", "compact", "config", "copy", "daemon", "daybreak",
    "delete", "diff", "experimental", "export", "fast", "feedback", "fork", "goal", "hooks", "ide", "import",
    "init", "keymap", "mcp", "memories", "mention", "pets", "plan", "plugins", "presets", "ps", "pwd", "raw",
    "rc", "recap", "rename", "side", "skills", "status", "statusline", "stop", "subagents", "theme", "title",
    "tui", "usage", "vim", "voice", "warnings", "worktree"};

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view command) {
    return std::find(std::begin(words), std::end(words), command) != std::end(words);
}

} // namespace

std::optional<std::string> SlashCommand::name(std::string_view typed) {
    const std::string text = TextRules::trimmed(typed);
    if (text.size() < 2 || text.front() != '/') {
        return std::nullopt;
    }
    std::size_t end = 1;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') {
        ++end;
    }
    std::string word = TextRules::lowercased(std::string_view(text).substr(1, end - 1));
    for (char c : word) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
            return std::nullopt;
        }
    }
    return word;
}

std::optional<std::string> SlashCommand::answer(agent::Harness harness, std::string_view typed) {
    const std::optional<std::string> command = name(typed);
    if (!command) {
        return std::nullopt;
    }
    const bool claude = harness == agent::Harness::claude;
    const std::string agent = ChatText::agentName(harness);
    const std::string lead = "/" + *command + " works on " + agent + "'s own screen, which a chat does not show. ";
    const auto controls = claude ? std::span<const Instead>(claudeControls) : std::span<const Instead>(codexControls);
    for (const auto& [word, instead] : controls) {
        if (*command == word) {
            return lead + std::string(instead);
        }
    }
    if (claude ? listed(claudeScreenOnly, *command) : listed(codexScreenOnly, *command)) {
        return lead + "Open in Terminal, in the chat's session menu (\u2026), continues this chat on that screen, "
                      "where /" + *command + " works.";
    }
    return std::nullopt;
}

} // namespace korvanta::app
