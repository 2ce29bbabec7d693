/*
 * Follows a reached render limit from the error text it is read from, through the state file that
 * remembers it, to the message the user sees. The current time is an argument wherever a result is
 * checked against a date, so these outcomes don't depend on the clock. File tests point
 * KORVANTA_STATE_DIR into a temporary folder, then record, read back and clear there. The message
 * tests also fix the time zone and the locale.
 */
#include "core/Generator/RenderLimit.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// For well-formed dates only: the parse result is dereferenced without a check.
Date at(const char* text) { return *StateCoding::parseDate(text); }

// The text is searched for the marker and the fields, not parsed as one JSON document, so the
// fields are found in escaped JSON and in loose text too. Without the exact lower-case marker
// there is no limit, whatever fields are present.
TEST(RenderLimit, ParseCodexErrorTexts) {
    Date now = at("2026-03-03T12:00:00Z");
    struct Case {
        const char* name;
        std::string text;
        bool found;
        std::optional<Date> resetsAt;
        std::optional<std::string> plan;
    };
    // A relative reset is added to now: 120 seconds after 12:00:00 is 12:02:00. An absolute
    // resets_at wins even when it stands after the relative one. The plan name ends at the first
    // character that isn't a letter, so "plus2x" gives "plus". Reset digits too large for a date
    // lose only the reset time; the limit itself is still reported.
    for (const auto& c : std::vector<Case>{
             {"plain JSON",
              R"(error: {"error":{"type":"usage_limit_reached","plan_type":"plus","resets_at":1772542800}})", true,
              at("2026-03-03T13:00:00Z"), "plus"},
             {"escaped inside a JSON string",
              R"({"message":"{\"type\":\"usage_limit_reached\",\"plan_type\" : \"pro\",\"resets_in_seconds\": 120}"})",
              true, now + seconds(120), "pro"},
             {"resets_at wins", R"(usage_limit_reached "resets_in_seconds":5 "resets_at":1772542800)", true,
              at("2026-03-03T13:00:00Z"), std::nullopt},
             {"neither reset field", "429 usage_limit_reached", true, std::nullopt, std::nullopt},
             {"plan stops at a digit", R"(usage_limit_reached "plan_type":"plus2x")", true, std::nullopt, "plus"},
             {"plan stops at a hyphen", R"(usage_limit_reached "plan_type":"team-x")", true, std::nullopt, "team"},
             {"reset digits beyond any date", R"(usage_limit_reached "resets_at":99999999999999999999999999)", true,
              std::nullopt, std::nullopt},
             {"fields but no limit", R"({"resets_in_seconds":60,"plan_type":"plus"})", false, std::nullopt,
              std::nullopt},
             {"case matters", "USAGE_LIMIT_REACHED", false, std::nullopt, std::nullopt},
         }) {
        auto limit = RenderLimit::parseCodex(c.text, now);
        ASSERT_EQ(limit.has_value(), c.found) << c.name;
        // Cases that expect no limit end with the check above and have no fields to compare.
        if (limit) {
            EXPECT_EQ(limit->provider, "codex") << c.name;
            EXPECT_EQ(limit->resetsAt, c.resetsAt) << c.name;
            EXPECT_EQ(limit->plan, c.plan) << c.name;
            EXPECT_EQ(limit->note, std::nullopt) << c.name;
            EXPECT_EQ(limit->recorded, now) << c.name;
        }
    }
}

// KORVANTA_STATE_DIR is used as it is, with "~" expanded, while XDG_STATE_HOME gets "korvanta"
// appended. An empty variable counts as unset.
TEST(RenderLimit, StateFolderRules) {
    fs::path home = UserFolders::accountHome();
    EXPECT_EQ(RenderLimit::stateDirectory({{"KORVANTA_STATE_DIR", "~/s"}, {"XDG_STATE_HOME", "/x"}}), home / "s");
    EXPECT_EQ(RenderLimit::stateDirectory({{"KORVANTA_STATE_DIR", ""}, {"XDG_STATE_HOME", "/x"}}), "/x/korvanta");
    // HOME from the environment is not used: the default lies under the account's own home folder.
    EXPECT_EQ(RenderLimit::stateDirectory({{"HOME", "/nowhere"}}), home / ".local/state/korvanta");
    EXPECT_EQ(RenderLimit::stateURL({{"KORVANTA_STATE_DIR", "/s"}}), "/s/limit.json");
}

class RenderLimitFile : public ::testing::Test {
protected:
    test::TempDir dir;
    // Two levels that don't exist yet, so recording a limit has to create them.
    fs::path state = dir / "state/nested";
    Environment environment{{"KORVANTA_STATE_DIR", state.string()}};
};

TEST_F(RenderLimitFile, RecordReadWhileInForceAndClear) {
    Date recorded = at("2026-03-03T12:00:00Z");
    // The fields are provider, reset time, plan, note and time of recording, in that order.
    RenderLimit limit{"openai", at("2026-03-03T14:00:00Z"), "tier/1", "Billing hard limit", recorded};
    RenderLimit::record(limit, environment);
    // Compares the exact bytes: keys in alphabetical order, an indent of two spaces, times in UTC
    // and a newline at the end.
    EXPECT_EQ(test::readFile(state / "limit.json"), "{\n"
                                                    "  \"note\": \"Billing hard limit\",\n"
                                                    "  \"plan\": \"tier/1\",\n"
                                                    "  \"provider\": \"openai\",\n"
                                                    "  \"recorded\": \"2026-03-03T12:00:00Z\",\n"
                                                    "  \"resetsAt\": \"2026-03-03T14:00:00Z\"\n"
                                                    "}\n");
    EXPECT_EQ(RenderLimit::current(environment, recorded), limit);
    // A limit holds up to but not including its reset time: one second before 14:00:00 it is still
    // in force, at 14:00:00 it is over.
    EXPECT_EQ(RenderLimit::current(environment, at("2026-03-03T13:59:59Z")), limit);
    EXPECT_EQ(RenderLimit::current(environment, at("2026-03-03T14:00:00Z")), std::nullopt);
    EXPECT_TRUE(fs::exists(state / "limit.json")) << "an expired file stays";

    // Without a reset time a limit holds for 24 hours.
    RenderLimit codex{"codex", std::nullopt, std::nullopt, std::nullopt, recorded};
    // Replaces the OpenAI limit, since there is one file for all providers.
    RenderLimit::record(codex, environment);
    // The 24 hours count from the recorded time and again leave out their end: 11:59:59 on the
    // next day is inside, 12:00:00 is not.
    EXPECT_EQ(RenderLimit::current(environment, at("2026-03-04T11:59:59Z")), codex);
    EXPECT_EQ(RenderLimit::current(environment, at("2026-03-04T12:00:00Z")), std::nullopt);

    // Clearing must remove this file as well. If it stayed, the next read would find no
    // limit.json, fall back to it and report a limit again.
    test::writeFile(state / "codex-limit.json", R"({"recorded":"2026-03-03T12:00:00Z"})");
    RenderLimit::clear(environment);
    EXPECT_FALSE(fs::exists(state / "limit.json"));
    EXPECT_FALSE(fs::exists(state / "codex-limit.json"));
    EXPECT_EQ(RenderLimit::current(environment, recorded), std::nullopt);
    RenderLimit::clear(environment); // nothing there: no complaint
}

TEST_F(RenderLimitFile, ReadingRules) {
    Date now = at("2026-03-03T12:00:00Z");
    // Nothing is recorded in this test, so the folder has to be made by hand.
    fs::create_directories(state);
    // The older file is read only when limit.json cannot be; a missing provider reads as codex,
    // a fraction in a date is accepted.
    test::writeFile(state / "codex-limit.json", R"({"recorded":"2026-03-03T11:00:00.250Z","plan_type":"x"})");
    // Recorded an hour before now and without a reset time, so it is still within its 24 hours.
    auto legacy = RenderLimit::current(environment, now);
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->provider, "codex");

    // From here on limit.json exists and decides alone. Its broken contents give no limit,
    // although the older file with a valid one still lies beside it.
    test::writeFile(state / "limit.json", "{ not json");
    EXPECT_EQ(RenderLimit::current(environment, now), std::nullopt);
    // The time of recording is required, because a limit's age can't be judged without it.
    test::writeFile(state / "limit.json", R"({"provider":"openai"})");
    EXPECT_EQ(RenderLimit::current(environment, now), std::nullopt);
    test::writeFile(state / "limit.json", R"({"recorded":"yesterday"})");
    EXPECT_EQ(RenderLimit::current(environment, now), std::nullopt);
    // An optional field of the wrong type makes the whole record invalid, even though its date is
    // fine.
    test::writeFile(state / "limit.json", R"({"recorded":"2026-03-03T11:00:00Z","note":5})");
    EXPECT_EQ(RenderLimit::current(environment, now), std::nullopt);
}

TEST_F(RenderLimitFile, UnwritableStateFolderIsIgnored) {
    // The state folder would lie below this path. With a plain file in its place it can't be
    // created.
    test::writeFile(dir / "state", "a file where the folder should be");
    // Recording, reading and clearing must all return without an exception, so a state that can't
    // be saved doesn't get in the way of the caller.
    RenderLimit::record({"codex", std::nullopt, std::nullopt, std::nullopt, StateCoding::now()}, environment);
    EXPECT_EQ(RenderLimit::current(environment, StateCoding::now()), std::nullopt);
    RenderLimit::clear(environment);
}

TEST(RenderLimit, MessageForAFixedTimeZoneAndLocale) {
    Date now = at("2026-03-03T12:00:00Z"); // a Tuesday; Berlin is one hour ahead
    // Builds a Codex limit without a note. Its message names the plan with a capital first letter,
    // so "team_x" becomes "Team_x", or just "ChatGPT plan" when there is none.
    auto codex = [&](std::optional<Date> reset, std::optional<std::string> plan) {
        return RenderLimit{"codex", reset, std::move(plan), std::nullopt, now};
    };
    // Builds a limit of another provider. Its note is trimmed and followed by a full stop unless
    // it already ends a sentence, as "Add credits!" does. A note of white space alone is left out,
    // and an unknown provider such as acme appears under its own identifier.
    auto other = [&](std::string provider, std::optional<std::string> note, std::optional<Date> reset = {}) {
        return RenderLimit{std::move(provider), reset, std::nullopt, std::move(note), now};
    };
    struct Case {
        RenderLimit limit;
        std::string zone, locale, expected;
    };
    const std::string berlin = "Europe/Berlin";
    // The remaining time is rounded up to minutes while the clock time is cut: 3550 s is 59 min 10
    // s, which gives "1 h 0 min" next to 13:59. The weekday is added when the reset falls on
    // another day, as with 87,000 s, or 24 h 10 min. The locale changes only the weekday, hence
    // "Mittwoch" in an English sentence. A reset time already past is treated like an unknown one.
    for (const auto& c : std::vector<Case>{
             {codex(now + seconds(3600), "plus"), berlin, "en_GB",
              "Codex's image limit on your ChatGPT Plus plan is reached. It resets at 14:00, in 1 h 0 min. "
              "Renders fail until then."},
             {codex(now + seconds(3550), "pro"), berlin, "en_GB",
              "Codex's image limit on your ChatGPT Pro plan is reached. It resets at 13:59, in 1 h 0 min. "
              "Renders fail until then."},
             {codex(now + seconds(30), std::nullopt), berlin, "en_GB",
              "Codex's image limit on your ChatGPT plan is reached. It resets at 13:00, in 1 min. "
              "Renders fail until then."},
             {codex(now + seconds(86400 + 600), "team_x"), berlin, "en_GB",
              "Codex's image limit on your ChatGPT Team_x plan is reached. It resets at 13:10 on Wednesday, "
              "in 24 h 10 min. Renders fail until then."},
             {codex(now + seconds(86400), "plus"), berlin, "de_DE",
              "Codex's image limit on your ChatGPT Plus plan is reached. It resets at 13:00 on Mittwoch, "
              "in 24 h 0 min. Renders fail until then."},
             {codex(std::nullopt, "plus"), berlin, "en_GB",
              "Codex's image limit on your ChatGPT Plus plan is reached. Renders fail until it resets."},
             {codex(now - seconds(60), "plus"), berlin, "en_GB",
              "Codex's image limit on your ChatGPT Plus plan is reached. Renders fail until it resets."},
             {other("openai", "You exceeded your quota"), berlin, "en_GB",
              "OpenAI refused the render: You exceeded your quota. Renders fail until the account is sorted out."},
             {other("openrouter", "  Add credits!\n"), berlin, "en_GB",
              "OpenRouter refused the render: Add credits! Renders fail until the account is sorted out."},
             {other("custom", " \n\t"), berlin, "en_GB",
              "Custom endpoint refused the render. Renders fail until the account is sorted out."},
             {other("acme", std::nullopt, now + seconds(7200)), berlin, "en_GB",
              "acme refused the render. It resets at 15:00, in 2 h 0 min. Renders fail until then."},
         }) {
        EXPECT_EQ(c.limit.message(now, c.zone, c.locale), c.expected);
    }
    // The day is judged in the given zone: 23:10 UTC on Tuesday is Wednesday in Berlin.
    Date late = at("2026-03-03T22:30:00Z");
    // In Berlin it is 23:30 on Tuesday now, so a reset 40 minutes later falls after midnight and
    // needs its weekday.
    EXPECT_EQ(codex(at("2026-03-03T23:10:00Z"), "plus").message(late, berlin, "en_GB"),
              "Codex's image limit on your ChatGPT Plus plan is reached. It resets at 00:10 on Wednesday, "
              "in 40 min. Renders fail until then.");
    // The same two moments both lie on Tuesday in UTC, 22:30 and 23:10, so no weekday is named.
    EXPECT_EQ(codex(at("2026-03-03T23:10:00Z"), "plus").message(late, "UTC", "en_GB"),
              "Codex's image limit on your ChatGPT Plus plan is reached. It resets at 23:10, in 40 min. "
              "Renders fail until then.");
}

} // namespace
} // namespace korvanta
