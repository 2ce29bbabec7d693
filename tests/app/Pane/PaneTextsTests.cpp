#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "app/Pane/PaneTexts.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::ConversationScope;
using agent::Harness;
using std::chrono::hours;
using std::chrono::minutes;

namespace {

// A fixed moment: 2026-03-18 12:00:00 UTC.
const Date pinned = Date(std::chrono::seconds(1773835200));
const icu::Locale english("en_US");

std::unique_ptr<icu::Calendar> inUTC() {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), english, status));
}

} // namespace

TEST(PaneTexts, TitleNamesTheChatsIconOrSetAndFallsBackToItsSlugOrId) {
    test::FakeHome home;
    Icon icon;
    icon.slug = "blue-glass";
    icon.title = "Blue glass";
    home.icons.emplace("set-001/blue-glass", IconSnapshot(icon, "set-001", "/p", "/p/i.png", std::nullopt));
    IconSet set;
    set.id = "set-001";
    set.title = "Weather\x1b[2J";
    home.sets.emplace("set-001", set);
    const struct {
        std::optional<ConversationScope> scope;
        const AgentHome* home;
        const char* title;
    } cases[] = {
        {std::nullopt, &home, "Sessions"},
        {std::nullopt, nullptr, "Sessions"},
        {ConversationScope::set("set-001"), nullptr, ""},
        {ConversationScope::icon("set-001", "blue-glass"), &home, "Blue glass"},
        {ConversationScope::icon("set-001", "deleted-one"), &home, "deleted-one"},
        // A terminal sequence in a set's title never reaches the text item.
        {ConversationScope::set("set-001"), &home, "Weather"},
        {ConversationScope::set("set-009"), &home, "set-009"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaneTexts::title(c.scope, c.home), c.title);
    }
}

TEST(PaneTexts, SessionRowsReadTitleRelativeDateAndAgent) {
    const std::string longTitle(70, 'a');
    const struct {
        agent::SessionSummary session;
        std::string label;
    } cases[] = {
        {{"s1", std::string("Blue rain icons"), pinned - hours(3), Harness::claude},
         "Blue rain icons \u00b7 3 hours ago \u00b7 Claude Code"},
        {{"s2", std::nullopt, pinned - hours(30), Harness::codex}, "Untitled Session \u00b7 yesterday \u00b7 Codex"},
        {{"s3", longTitle, pinned - minutes(2), Harness::claude},
         std::string(59, 'a') + "\u2026 \u00b7 2 minutes ago \u00b7 Claude Code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaneTexts::sessionLabel(c.session, pinned, *inUTC(), english), c.label);
    }
}

TEST(PaneTexts, PlaceholderMenuLineAndOptionsValue) {
    EXPECT_EQ(PaneTexts::placeholder(true, Harness::codex, ConversationScope::set("s")), "Codex is working\u2026");
    EXPECT_EQ(PaneTexts::placeholder(true, Harness::claude, ConversationScope::icon("s", "a")),
              "Claude Code is working\u2026");
    EXPECT_EQ(PaneTexts::placeholder(false, Harness::claude, ConversationScope::icon("s", "a")),
              "Ask for a change to this icon");
    // The turn waits on a card: the composer says where the answer goes.
    EXPECT_EQ(PaneTexts::placeholder(true, Harness::claude, ConversationScope::set("s"), true),
              "Claude Code waits for your answer above");
    EXPECT_EQ(PaneTexts::placeholder(false, Harness::codex, ConversationScope::set("s"), true),
              "Describe a direction, or ask for changes");
    EXPECT_EQ(PaneTexts::placeholder(false, Harness::codex, ConversationScope::set("s")),
              "Describe a direction, or ask for changes");
    EXPECT_EQ(PaneTexts::menuLine(Harness::codex, "Not installed"), "Codex \u00b7 Not installed");
    EXPECT_EQ(PaneTexts::menuLine(Harness::claude, "new session"), "Claude Code \u00b7 new session");

    const struct {
        Harness harness;
        const char* model;
        DesignSkill skill;
        agent::PermissionMode mode;
        const char* label;
        const char* value;
    } cases[] = {
        {Harness::claude, "Default", DesignSkill::adaptive(), agent::PermissionMode::auto_, "Adaptive",
         "Claude Code, Default, Adaptive style, Auto permissions"},
        {Harness::codex, "Codex Default", DesignSkill::style(DesignStyle::Case::glassAndChrome),
         agent::PermissionMode::default_, "Glass", "Codex, Codex Default, Glass and chrome style, Standard permissions"},
        {Harness::claude, "Opus 5.5", DesignSkill::none(), agent::PermissionMode::manual, "None",
         "Claude Code, Opus 5.5, None style, Manual permissions"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaneTexts::styleLabel(c.skill), c.label);
        EXPECT_EQ(PaneTexts::optionsValue(c.harness, c.model, c.skill, c.mode), c.value);
    }
}

TEST(PaneTexts, EmptyAndMissingToolTexts) {
    const auto setCodex = PaneTexts::emptyLines(ConversationScope::set("s"), Harness::codex);
    EXPECT_EQ(setCodex.first, "Codex designs this set's icons in the project folder with the korvanta command.");
    EXPECT_EQ(setCodex.second,
              "After the first message, the same session continues in a terminal: Open in Terminal, under the clock.");
    const auto iconClaude = PaneTexts::emptyLines(ConversationScope::icon("s", "a"), Harness::claude);
    EXPECT_EQ(iconClaude.first, "Claude Code refines this icon: every change is a new icon in its set.");
    EXPECT_EQ(iconClaude.second, "The same session continues in a terminal: Open in Terminal, under the clock.");

    EXPECT_EQ(PaneTexts::missingHeadline(Harness::claude, std::nullopt), "Claude Code is not installed");
    EXPECT_EQ(PaneTexts::missingDetail(Harness::claude, std::nullopt),
              "Korvanta runs the claude command line tool in this project. The requirements list shows how to "
              "install it.");
    EXPECT_EQ(PaneTexts::missingHeadline(Harness::codex, std::string("0.98.0")), "Codex needs an update");
    EXPECT_EQ(PaneTexts::missingDetail(Harness::codex, std::string("0.98.0")),
              "Korvanta needs codex 0.166.0 or newer, and 0.98.0 is installed. The requirements list shows how to "
              "update it.");
}
