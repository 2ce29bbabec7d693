#include "app/Chat/SlashCommand.hpp"

#include <array>
#include <utility>

#include "app/Chat/ChatText.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

// Claude Code's own screen's commands the chat has a control for, and what to use instead.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> claudeControls{{
    {"model", "Choose the model in the options under the message field, under Model."},
    {"permissions", "Choose what Claude Code may do without asking in the options under the message field, "
                    "under Permissions."},
    {"clear", "New Session in the chat's session menu (\u2026) starts a fresh conversation."},
    {"new", "New Session in the chat's session menu (\u2026) starts a fresh conversation."},
    {"reset", "New Session in the chat's session menu (\u2026) starts a fresh conversation."},
    {"resume", "Sessions in the chat's session menu (\u2026) opens a past conversation."},
    {"cost", "The line under each reply shows what the turn cost and how long it took."},
    {"exit", "The chat ends Claude Code by itself once you leave the chat."},
    {"quit", "The chat ends Claude Code by itself once you leave the chat."},
}};

// Claude Code's own screen's commands that only that screen runs (Claude Code 2.1.349 answers
// each, sent by a chat, with "isn't available in this environment"). Its /doctor and /review are
// skills, which it passes on to the model: the chat sends those.
constexpr std::string_view claudeScreenOnly[] = {
    "add-dir", "agents", "autocompact", "bashes", "bug", "color", "compact", "config", "context",
    "effort", "export", "extra-usage", "fast", "feedback", "focus", "goal", "help",
    "hooks", "ide", "init", "insights", "install-github-app", "mcp", "memory", "output-style",
    "plugin", "privacy-settings", "recap", "release-notes", "rename", "rewind", "sandbox",
    "security-review", "skills", "stats", "status", "statusline", "tasks", "terminal-setup",
    "theme", "upgrade", "usage", "vim"};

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
    if (harness != agent::Harness::claude) {
        return std::nullopt;
    }
    const std::optional<std::string> command = name(typed);
    if (!command) {
        return std::nullopt;
    }
    const std::string agent = ChatText::agentName(harness);
    const std::string lead = "/" + *command + " works on " + agent + "'s own screen, which a chat does not show. ";
    for (const auto& [word, instead] : claudeControls) {
        if (*command == word) {
            return lead + std::string(instead);
        }
    }
    for (std::string_view word : claudeScreenOnly) {
        if (*command == word) {
            return lead + "Open in Terminal, in the chat's session menu (\u2026), continues this chat on that screen, "
                          "where /" + *command + " works.";
        }
    }
    return std::nullopt;
}

} // namespace korvanta::app
