/*
 * Pins how a word list plus an option table becomes flags, values and positionals, and which
 * inputs end in a CommandFailure. The tests pass words through Arguments::parse, and the typed
 * readers integer and seconds then convert a stored value. Refusals thus come at two stages: parse
 * rejects words the table does not allow, while a bad number passes parse and fails when it is
 * read. Messages are compared word for word, so new wording in the parser means new wording here.
 */
#include <gtest/gtest.h>

#include "cli/Base/Arguments.hpp"
#include "cli/Base/CommandFailure.hpp"

namespace korvanta::cli {
namespace {

// An empty second field makes an option a flag; otherwise it is the value name quoted in messages,
// as in "needs a value (SET)". The trailing true lets ref repeat, while a second --set is refused.
const std::vector<OptionSpec> options = {
    {"json", "", "one JSON object"},
    {"set", "SET", "the set"},
    {"ref", "REF", "a reference", true},
    {"count", "N", "how many"},
    {"budget", "S", "seconds"},
};

TEST(ArgumentsTest, SplitsOptionsAndPositionals) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> positionals;
        // Absent and empty differ: without --set this is nullopt, with "--set=" it is an empty
        // string.
        std::optional<std::string> set;
        std::vector<std::string> refs;
        bool json;
    };
    // An option that needs a value takes the next word whatever it looks like, so {"--set",
    // "--json"} stores "--json" and leaves the json flag unset. A lone "-" is a positional, and
    // after "--" even "-h" is one, which is why has("help") stays false below.
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt, {}, false},
        {{"set-001/sun", "--json"}, {"set-001/sun"}, std::nullopt, {}, true},
        {{"--set", "set-002", "a"}, {"a"}, "set-002", {}, false},
        {{"--set=set-003"}, {}, "set-003", {}, false},
        {{"--ref", "x.png", "--ref=y.png", "--ref", "-"}, {}, std::nullopt, {"x.png", "y.png", "-"}, false},
        {{"-", "--", "--json", "-h"}, {"-", "--json", "-h"}, std::nullopt, {}, false},
        {{"--set", "--json"}, {}, "--json", {}, false},
        {{"--set="}, {}, "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        Arguments arguments = Arguments::parse(c.words, options);
        EXPECT_EQ(arguments.positionals(), c.positionals);
        EXPECT_EQ(arguments.value("set"), c.set);
        EXPECT_EQ(arguments.values("ref"), c.refs);
        EXPECT_EQ(arguments.has("json"), c.json);
        EXPECT_FALSE(arguments.has("help"));
    }
}

TEST(ArgumentsTest, HelpIsKnownToEveryCommand) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-h"}, {"--help"}, {"a", "--help", "b"}}) {
        EXPECT_TRUE(Arguments::parse(words, {}).has("help"));
    }
}

TEST(ArgumentsTest, RefusesWhatTheTableDoesNotAllow) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--nope"}, "unknown option --nope"},
        {{"-x"}, "unknown option -x"},
        {{"--set"}, "option --set needs a value (SET)"},
        {{"--json=yes"}, "option --json takes no value"},
        {{"--set", "a", "--set", "b"}, "option --set given twice"},
        {{"--help=1"}, "option --help takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            Arguments::parse(c.words, options);
            ADD_FAILURE() << "accepted";
        } catch (const CommandFailure& failure) {
            EXPECT_EQ(failure.exit(), ExitCode::usage);
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

TEST(ArgumentsTest, NumbersAreReadWithoutTheLocaleAndChecked) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::int64_t> count;  // nothing: refused with the message
        std::string message;
    };
    // The last number exceeds the int64 range and is reported as not whole rather than as above
    // 16; 99 fits the type, so it gets the limit message.
    const std::vector<Case> cases = {
        {{}, 1, ""},
        {{"--count", "3"}, 3, ""},
        {{"--count", "0"}, std::nullopt, "--count must be at least 1"},
        {{"--count", "-2"}, std::nullopt, "--count must be at least 1"},
        {{"--count", "99"}, std::nullopt, "--count must be at most 16"},
        {{"--count", "2x"}, std::nullopt, "--count must be a whole number, not \"2x\""},
        {{"--count", ""}, std::nullopt, "--count must be a whole number, not \"\""},
        {{"--count", "99999999999999999999"}, std::nullopt, "--count must be a whole number, not \"99999999999999999999\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        Arguments arguments = Arguments::parse(c.words, options);
        if (c.count) {
            // The numbers are fallback, minimum and maximum, so leaving out --count gives 1.
            EXPECT_EQ(arguments.integer("count", 1, 1, 16), *c.count);
        } else {
            try {
                arguments.integer("count", 1, 1, 16);
                ADD_FAILURE() << "accepted";
            } catch (const CommandFailure& failure) {
                EXPECT_EQ(std::string(failure.what()), c.message);
            }
        }
    }
    EXPECT_DOUBLE_EQ(Arguments::parse({"--budget", "12.5"}, options).seconds("budget", 540, 0), 12.5);
    EXPECT_DOUBLE_EQ(Arguments::parse({}, options).seconds("budget", 540, 0), 540);
    // Refused are a decimal comma, trailing text, a negative number, and the nan and inf that
    // common number parsers accept.
    for (const char* bad : {"1,5", "nan", "inf", "-1", "1e3x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Arguments::parse({"--budget", bad}, options).seconds("budget", 540, 0), CommandFailure);
    }
}

} // namespace
} // namespace korvanta::cli
