/*
 * Checks how CodexStderr sorts single lines that reach a host on standard error. Its `warning`
 * gives the cleaned text of a start-up warning or nothing, `decode` turns such a line into a
 * notice appended to the caller's events, and `runtimeLine` classifies what Node writes by itself.
 * Recorded outputs are split into lines and passed through `warning` to prove that real output
 * separates as expected, while tables of made-up lines pin the edges. The calls are static and
 * take one line at a time, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "agent/Codex/CodexStderr.hpp"

namespace korvanta::agent {
namespace {

// The lines of a recorded standard error of codex.
std::vector<std::string> recordedLines(const std::string& name) {
    const std::string text = test::readFile(test::fixturePath("recorded/codex/" + name + "/stderr.txt"));
    std::vector<std::string> lines;
    // The clamp to the text's size stands in for a missing final newline, and a closing newline
    // adds no empty last line. Blank lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Codex's warnings of its start-up, as it wrote them: the links it could not make with its home
// under its temporary folder or missing. Its log records (its sandbox warning among them), its
// error and its backtrace are no such warning.
TEST(CodexStderr, WarningsAreToldFromEverythingElseCodexWrites) {
    std::vector<std::string> warnings;
    std::vector<std::string> others;
    // The order of these names fixes the order in which warnings are collected, and the indexed
    // checks below depend on it.
    for (const char* name : {"start-up-warnings-stay-and-are-no-reason", "a-missing-home-stops-with-its-reason",
                             "config-error-is-shown-once"}) {
        for (const auto& line : recordedLines(name)) {
            if (auto warning = CodexStderr::warning(line)) {
                warnings.push_back(*warning);
            } else {
                others.push_back(line);
            }
        }
    }
    // This must stop the test on a wrong count, because the checks after it index three elements.
    ASSERT_EQ(warnings.size(), 3u) << "one for each start of codex";
    EXPECT_EQ(warnings[0],
              "WARNING: proceeding, even though we could not create PATH aliases: Cannot create Codex helper binaries "
              "because CODEX_HOME resolves to \"{{CODEX_HOME}}\" under the system temporary directory \"{{CODEX_TMP}}\". "
              "Set CODEX_HOME to an existing writable directory outside the system temporary directory.");
    // The first two warnings have to be identical in full, with the placeholders of the recording
    // left as they are in the text.
    EXPECT_EQ(warnings[1], warnings[0]);
    EXPECT_EQ(warnings[2], "WARNING: proceeding, even though we could not create PATH aliases: CODEX_HOME points to "
                           "\"{{CODEX_HOME}}/missing\", but that path does not exist");
    // Searches the rejected lines for a fragment, which proves that the line was present in a
    // recording and was turned down, not merely absent.
    auto among = [&](const std::string& part) {
        return std::any_of(others.begin(), others.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(among("Codex could not find bubblewrap on PATH.")) << "its sandbox warning is a log record";
    EXPECT_TRUE(among("Error: CODEX_HOME points to")) << "its error is no warning";
    EXPECT_TRUE(among("Stack backtrace:"));
    EXPECT_TRUE(among("Invalid configuration; using defaults."));

    struct Case {
        std::string line;
        std::optional<std::string> warning;
    };
    // The prefix must stand at the very start, in capitals, with some text after it. Trailing
    // blanks, a carriage return and colour sequences are removed from the result, so "busy  \r"
    // ends as "busy", while leading blanks disqualify the line instead of being trimmed.
    const Case cases[] = {
        {"WARNING: failed to clean up stale arg0 temp dirs: busy  \r", "WARNING: failed to clean up stale arg0 temp dirs: busy"},
        {"WARNING: \x1b[31mred\x1b[0m", "WARNING: red"},
        {"  WARNING: indented goes on with what came before", std::nullopt},
        {"WARNING:", std::nullopt},
        {"WARNING: ", std::nullopt},
        {"Warning: not how codex writes it", std::nullopt},
        {"2026-12-17T08:25:09Z WARN codex_core: a log record", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexStderr::warning(c.line), c.warning) << c.line;
    }
}

TEST(CodexStderr, AWarningLineBecomesAWarningEvent) {
    std::vector<AgentEvent> events;
    // The error line goes first so that the count of one below shows it added nothing to the
    // vector.
    CodexStderr::decode("Error: CODEX_HOME points to \"/x\", but that path does not exist", events);
    CodexStderr::decode("WARNING: proceeding, even though we could not create PATH aliases: why", events);
    ASSERT_EQ(events.size(), 1u);
    const auto* notice = events[0].as<AgentEvent::Notice>();
    ASSERT_NE(notice, nullptr);
    // The notice is compared as a whole, so its missing detail and its three flags are pinned
    // along with the text.
    EXPECT_EQ(*notice, (AgentEvent::Notice{"WARNING: proceeding, even though we could not create PATH aliases: why",
                                           std::nullopt, false, false, true}));
}

// A line of standard error is taken whole only up to the length the hosts decode (as LineProcess
// caps them): a longer one is no warning, whatever it begins with, and is never copied.
TEST(CodexStderr, ALineTooLongIsNoWarning) {
    const std::string head = "WARNING: proceeding, even though we could not create PATH aliases: ";
    // The filler makes up the difference between the prefix and the limit, so the line is exactly
    // `lineLimit` long. A line of that length is still accepted, which makes the limit inclusive.
    const std::string atLimit = head + std::string(CodexStderr::lineLimit - head.size(), 'x');
    ASSERT_EQ(atLimit.size(), CodexStderr::lineLimit);
    EXPECT_EQ(CodexStderr::warning(atLimit), atLimit);
    // Ten mebibytes of filler behind a valid prefix: length is the one thing that can disqualify
    // this line.
    const std::string huge = head + std::string(10 * 1024 * 1024, 'x');
    EXPECT_EQ(CodexStderr::warning(huge), std::nullopt);
    std::vector<AgentEvent> events;
    CodexStderr::decode(huge, events);
    EXPECT_TRUE(events.empty());
    // The same bound holds for Node's lines. Without it this prefix would classify as a warning,
    // as "(node:7) Warning:" does in the table of the next test.
    EXPECT_EQ(CodexStderr::runtimeLine("(node:1) Warning: " + std::string(10 * 1024 * 1024, 'x')),
              CodexStderr::RuntimeLine::none);
}

// The lines Node writes of its own before Codex starts, as NODE_OPTIONS has it (Node 20).
TEST(CodexStderr, NodesOwnLinesAreToldApart) {
    using Kind = CodexStderr::RuntimeLine;
    struct Case {
        std::string line;
        Kind kind;
    };
    // A process id in the parentheses and a kind ending in "Warning" make a warning, with an
    // optional code such as [DEP0040] between them. The "(Use ..." hint closes it, whether the
    // program is called node or nodejs. Debugger chatter is `other`, and what belongs to Codex
    // itself stays `none`, so that it can still be judged as Codex output.
    const Case cases[] = {
        {"(node:18558) ExperimentalWarning: `--experimental-loader` may be removed in the future; instead use "
         "`register()`:",
         Kind::warning},
        {"(node:7) [DEP0040] DeprecationWarning: The `punycode` module is deprecated.", Kind::warning},
        {"(node:7) Warning: Setting the NODE_TLS_REJECT_UNAUTHORIZED environment variable to '0' makes TLS insecure.",
         Kind::warning},
        {"(Use `node --trace-warnings ...` to show where the warning was created)", Kind::warningEnd},
        {"(Use `nodejs --trace-deprecation ...` to show where the warning was created)", Kind::warningEnd},
        {"Debugger listening on ws://127.0.0.1:42813/25cc3f5a-9055-486f-8d80-2685d1e4d62d", Kind::other},
        {"For help, see: https://nodejs.org/en/docs/inspector", Kind::other},
        {"Debugger attached.", Kind::other},
        {"Waiting for the debugger to disconnect...", Kind::other},
        {"--import 'data:text/javascript,import { register } from \"node:module\";'", Kind::none},
        {"(node) Warning: no process id", Kind::none},
        {"  (node:7) Warning: indented", Kind::none},
        {"(node:7) Error: not a warning", Kind::none},
        {"WARNING: proceeding, even though we could not create PATH aliases: why", Kind::none},
        {"Error: CODEX_HOME points to \"/x\", but that path does not exist", Kind::none},
        {"", Kind::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexStderr::runtimeLine(c.line), c.kind) << c.line;
    }
}

} // namespace
} // namespace korvanta::agent
