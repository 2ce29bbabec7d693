#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Chat/ExitReason.hpp"

using namespace korvanta;
using namespace korvanta::app;

TEST(ExitReason, LogRecordsAreToldFromMessages) {
    struct Case {
        std::string line;
        bool log;
    };
    const Case cases[] = {
        {"2026-12-17T08:25:09.604368Z ERROR codex_app_server: Codex could not find bubblewrap on PATH.", true},
        {"2026-12-17T08:26:47.173191Z  INFO session_loop{thread_id=1}:turn{model=gpt-5.5}: codex_core::session::turn: Turn error", true},
        {"2026-12-17T08:25:09Z WARN codex_core::config: ignored", true},
        {"2026-12-17 08:25:09 DEBUG module: text", true},
        {"ERROR stream disconnected", false},
        {"codex: broken install", false},
        {"Error: unknown model provider `nowhere`", false},
        {"2026-12-17 is the day", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitReason::isLogLine(c.line), c.log) << c.line;
    }
}

// A log record's indented lines belong to it; a message after the records is the reason;
// colours never reach the text.
TEST(ExitReason, TheReasonIsTheLastMessageAndTheRawLinesGoAlong) {
    const std::string colouredRecord = "\x1b[2m2026-12-17T08:25:09.604368Z\x1b[0m \x1b[31mERROR\x1b[0m "
                                       "\x1b[2mcodex_app_server\x1b[0m\x1b[2m:\x1b[0m Codex is ignoring 1 setting.\n"
                                       "  user (/home/u/.codex/config.toml): `x` is ignored.\n";
    ExitReason onlyLogs = ExitReason::of(colouredRecord);
    EXPECT_EQ(onlyLogs.message, std::nullopt);
    ASSERT_TRUE(onlyLogs.lines);
    EXPECT_EQ(*onlyLogs.lines, "2026-12-17T08:25:09.604368Z ERROR codex_app_server: Codex is ignoring 1 setting.\n"
                               "  user (/home/u/.codex/config.toml): `x` is ignored.");
    EXPECT_EQ(onlyLogs.detail(false), onlyLogs.lines);

    ExitReason withMessage = ExitReason::of(colouredRecord + "Error: no provider named nowhere\n\n");
    EXPECT_EQ(withMessage.message, "Error: no provider named nowhere");
    EXPECT_EQ(withMessage.detail(false), "Error: no provider named nowhere\n\n" + *onlyLogs.lines +
                                             "\nError: no provider named nowhere");
    EXPECT_EQ(withMessage.detail(true), *onlyLogs.lines + "\nError: no provider named nowhere");

    ExitReason plain = ExitReason::of("first line\nboom\n");
    EXPECT_EQ(plain.message, "boom");
    EXPECT_EQ(plain.lines, std::nullopt) << "without log records the message says it all";
    EXPECT_EQ(plain.detail(false), "boom");
    EXPECT_EQ(plain.detail(true), std::nullopt);
    EXPECT_EQ(ExitReason::of("").detail(false), std::nullopt);
}

TEST(ExitReason, TheTitleNamesTheEndInWords) {
    EXPECT_EQ(ExitReason::title(agent::Harness::codex, 0), "Codex stopped (exit 0)");
    EXPECT_EQ(ExitReason::title(agent::Harness::claude, 1), "Claude Code stopped (exit 1)");
    EXPECT_EQ(ExitReason::title(agent::Harness::codex, -SIGTERM), "Codex stopped (ended by SIGTERM)");
    EXPECT_EQ(ExitReason::title(agent::Harness::codex, -SIGKILL), "Codex stopped (ended by SIGKILL)");
}

// Many records: the detail keeps the last few lines.
TEST(ExitReason, TheDetailKeepsTheLastLines) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "2026-12-17T08:25:09Z INFO codex_core: step " + std::to_string(i) + "\n";
    }
    ExitReason reason = ExitReason::of(text);
    ASSERT_TRUE(reason.lines);
    EXPECT_EQ(reason.lines->find("step 13"), std::string::npos);
    EXPECT_EQ(reason.lines->rfind("2026-12-17T08:25:09Z INFO codex_core: step 14", 0), 0u);
    EXPECT_NE(reason.lines->find("step 19"), std::string::npos);
}

namespace {

constexpr const char* recordedTime = "2026-12-17T08:25:09.604368Z";

// A recorded standard error of codex, its times made a time and its process ids a number again.
std::string recordedStderr(const std::string& name) {
    std::string text = test::readFile(test::fixturePath("recorded/codex/" + name + "/stderr.txt"));
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{{TIME}}", recordedTime},
                                             std::pair<std::string, std::string>{"{{PID}}", "4242"}}) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

} // namespace

// What codex wrote on its standard error before it stopped, as recorded, with the warnings the
// chat showed as rows: the start-up warnings (the links it could not make, its sandbox) and Node's
// own lines are never the reason and stay out of the detail; log records are no reason but are the detail; a message
// is the reason and leads the detail, its backtrace left out.
TEST(ExitReason, RecordedStopsLeadWithWhatExplainsThem) {
    const std::string bubblewrap =
        "Codex could not find bubblewrap on PATH. Install bubblewrap with your OS package manager. See the sandbox "
        "prerequisites: https://developers.openai.com/codex/concepts/sandboxing#prerequisites. Codex will use the "
        "bundled bubblewrap in the meantime.";
    const std::string invalid = std::string(recordedTime) +
                                " ERROR codex_app_server: Invalid configuration; using defaults. Model provider `nowhere` not found";
    const std::string missing = "Error: CODEX_HOME points to \"{{CODEX_HOME}}/missing\", but that path does not exist";
    struct Case {
        const char* name;
        std::string recording;
        std::vector<std::string> warnings;
        std::optional<std::string> message;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {"the PATH-alias line and the sandbox warning shown above", "start-up-warnings-stay-and-are-no-reason",
         {bubblewrap}, std::nullopt, std::nullopt},
        {"the sandbox record not shown above is a log record", "stop-with-a-log-line", {}, std::nullopt,
         std::string(recordedTime) + " ERROR codex_app_server: " + bubblewrap},
        {"a log record that explains the stop, the sandbox shown above", "config-error-is-shown-once", {bubblewrap},
         std::nullopt, invalid},
        {"a message, its backtrace and the PATH-alias line", "a-missing-home-stops-with-its-reason", {}, missing, missing},
        {"Node's warning of an experimental loader before the sandbox record", "nodes-start-up-lines-are-no-reason", {},
         std::nullopt, std::string(recordedTime) + " ERROR codex_app_server: " + bubblewrap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExitReason reason = ExitReason::of(recordedStderr(c.recording), c.warnings);
        EXPECT_EQ(reason.message, c.message);
        EXPECT_EQ(reason.detail(false), c.detail);
    }
}

// A warning line never becomes the reason however it lies among the other lines, and a
// backtrace's frames are none either.
TEST(ExitReason, WarningsAndBacktracesAreNeverTheReason) {
    struct Case {
        std::string text;
        std::optional<std::string> message;
        std::optional<std::string> lines;
    };
    const std::string record = "2026-12-17T08:25:09Z ERROR codex_core: failed";
    const Case cases[] = {
        {"WARNING: proceeding, even though we could not create PATH aliases: why\n", std::nullopt, std::nullopt},
        {"boom\nWARNING: proceeding, even though we could not create PATH aliases: why\n  more of it\n", "boom",
         std::nullopt},
        {record + "\nWARNING: late\n", std::nullopt, record},
        {"Error: gone\n\nStack backtrace:\n   0: <unknown>\n   1: <unknown>\n", "Error: gone", std::nullopt},
        {record + "\nError: gone\n\nStack backtrace:\n   0: <unknown>\n", "Error: gone", record + "\nError: gone"},
    };
    for (const auto& c : cases) {
        const ExitReason reason = ExitReason::of(c.text);
        EXPECT_EQ(reason.message, c.message) << c.text;
        EXPECT_EQ(reason.lines, c.lines) << c.text;
    }
}

// Node, which runs Codex's launcher, writes lines of its own before Codex starts, as NODE_OPTIONS
// has it: a warning (over several lines, some not indented, then how to trace it, or its stack
// with --trace-warnings), the inspector's address. None is a reason, and none is kept as a raw
// line; what Codex writes after them still is.
TEST(ExitReason, NodesOwnLinesAreNeverTheReason) {
    const std::string loader =
        "(node:4242) ExperimentalWarning: `--experimental-loader` may be removed in the future; instead use `register()`:\n"
        "--import 'data:text/javascript,import { register } from \"node:module\"; import { pathToFileURL } from "
        "\"node:url\"; register(\"/tmp/loader.mjs\", pathToFileURL(\"./\"));'\n";
    const std::string hint = "(Use `node --trace-warnings ...` to show where the warning was created)\n";
    const std::string frames = "    at createModuleLoader (node:internal/modules/esm/loader:872:17)\n"
                               "    at node:internal/main/run_main_module:28:49\n";
    const std::string record = "2026-12-17T08:25:09Z ERROR codex_core: failed";
    struct Case {
        std::string text;
        std::optional<std::string> message;
        std::optional<std::string> lines;
    };
    const Case cases[] = {
        {loader + hint, std::nullopt, std::nullopt},
        {loader + frames, std::nullopt, std::nullopt},
        {hint, std::nullopt, std::nullopt},
        {"(node:7) [DEP0040] DeprecationWarning: The `punycode` module is deprecated.\n"
         "(Use `nodejs --trace-deprecation ...` to show where the warning was created)\n",
         std::nullopt, std::nullopt},
        {"Debugger listening on ws://127.0.0.1:9229/25cc3f5a-9055-486f-8d80-2685d1e4d62d\n"
         "For help, see: https://nodejs.org/en/docs/inspector\n",
         std::nullopt, std::nullopt},
        {loader + hint + record + "\n", std::nullopt, record},
        {loader + hint + "Error: gone\n", "Error: gone", std::nullopt},
        // A warning without its hint (only the first one has it) takes no line of Codex's with it.
        {"(node:7) Warning: a second one\nError: gone\n", "Error: gone", std::nullopt},
        // Written by someone else, not by Node.
        {"(node) Warning: not Node's form\n", "(node) Warning: not Node's form", std::nullopt},
        {"(Use this line) to show where\n", "(Use this line) to show where", std::nullopt},
    };
    for (const auto& c : cases) {
        const ExitReason reason = ExitReason::of(c.text);
        EXPECT_EQ(reason.message, c.message) << c.text;
        EXPECT_EQ(reason.lines, c.lines) << c.text;
    }
}
