// The chat's answers to the slash commands of the agents' own screens.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Chat/AgentSignIn.hpp"
#include "app/Chat/SlashCommand.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::Harness;

namespace {

// The start of a sentence that each case ends with its own command, as in "where /status works."
const std::string terminal = "Open in Terminal, in the chat's session menu (\u2026), continues this chat on that screen, ";
// A whole sentence, the same for both agents, as a review needs no terminal.
const std::string review = "Ask for the review in a message instead, saying what to look at, for example: Review my "
                           "current changes and find issues.";

} // namespace

// Every entry of the command popup of Codex 0.177.3's own screen (read from the real codex) gets
// the chat's own answer: sent to Codex, each would only start a model turn with its text.
TEST(SlashCommand, EveryCommandOfCodexsOwnScreenIsAnswered) {
    std::vector<std::string> commands;
    std::istringstream listed(test::readFile(test::fixturePath("codex/screen-commands-0.177.txt")));
    // Only lines that start with a slash are commands. The name ends at the tab; without a tab
    // find() gives npos and substr() takes the whole line.
    for (std::string line; std::getline(listed, line);) {
        if (!line.empty() && line.front() == '/') {
            commands.push_back(line.substr(0, line.find('\t')));
        }
    }
    // With an empty list the loop below would check nothing and pass, so the fixture must first
    // prove to hold commands.
    ASSERT_GT(commands.size(), 40u);
    for (const auto& command : commands) {
        // Two places can answer a command, the sign-in and the general table. One of them is
        // enough, so a command missing from the table fails only when the sign-in does not take it
        // either.
        const bool signIn = AgentSignIn::slashCommand(Harness::codex, command, std::nullopt, "/work/Weather").has_value();
        EXPECT_TRUE(signIn || SlashCommand::answer(Harness::codex, command).has_value()) << command;
    }
}

// Compares whole answers, so a change of wording in the application has to be made here too. No
// answer means that the text goes on to the agent as an ordinary message.
TEST(SlashCommand, AnswersNameTheChatsOwnControlElseTheTerminal) {
    struct Case {
        Harness harness;
        std::string typed;
        std::optional<std::string> answer;
    };
    const std::string claudeLead = " works on Claude Code's own screen, which a chat does not show. ";
    const std::string codexLead = " works on Codex's own screen, which a chat does not show. ";
    // The answer names the bare command in small letters: "/review the icons" is answered as
    // "/review" and "/STATUS" as "/status". Each agent has its own set, so "/doctor" is answered
    // for Claude and passed on for Codex. The slash must be the first character and a name must
    // follow it, as "please /status" and "/" show.
    const std::vector<Case> cases{
        {Harness::claude, "/doctor", "/doctor" + claudeLead + terminal + "where /doctor works."},
        {Harness::claude, "/review", "/review" + claudeLead + review},
        {Harness::claude, "/review the icons", "/review" + claudeLead + review},
        {Harness::codex, "/status", "/status" + codexLead + terminal + "where /status works."},
        {Harness::codex, "/compact", "/compact" + codexLead + terminal + "where /compact works."},
        {Harness::codex, "/review", "/review" + codexLead + review},
        {Harness::codex, "/model gpt-5.5",
         "/model" + codexLead + "Choose the model in the options under the message field, under Model."},
        {Harness::codex, "/permissions",
         "/permissions" + codexLead +
             "Choose what Codex may do without asking in the options under the message field, under Permissions."},
        {Harness::codex, "/clear",
         "/clear" + codexLead + "New Session in the chat's session menu (\u2026) starts a fresh conversation."},
        {Harness::codex, "/resume",
         "/resume" + codexLead + "Sessions in the chat's session menu (\u2026) opens a past conversation."},
        {Harness::codex, "/quit", "/quit" + codexLead + "The chat ends Codex by itself once you leave the chat."},
        // Codex's aliases, and the commands it lists only in some set-ups.
        {Harness::codex, "/btw", "/btw" + codexLead + terminal + "where /btw works."},
        {Harness::codex, "/usage", "/usage" + codexLead + terminal + "where /usage works."},
        {Harness::codex, "/STATUS", "/status" + codexLead + terminal + "where /status works."},
        // Claude Code's commands that Codex's screen lacks, skills and plain text go to the agent.
        {Harness::codex, "/cost", std::nullopt},
        {Harness::codex, "/help", std::nullopt},
        {Harness::codex, "/doctor", std::nullopt},
        {Harness::codex, "/korvanta", std::nullopt},
        {Harness::codex, "please /status", std::nullopt},
        {Harness::codex, "/", std::nullopt},
        {Harness::claude, "/make-it-blue", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SlashCommand::answer(c.harness, c.typed), c.answer) << c.typed;
    }
}
