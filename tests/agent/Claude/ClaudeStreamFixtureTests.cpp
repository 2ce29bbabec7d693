/*
 * Replays recorded Claude output and checks the events and replies that come out of it. Each line
 * is decoded into a ClaudeEvent and then converted to an AgentEvent; in the full turn a
 * StaleWatchers tracker sits between the two steps and names tasks to stop. That tracker keeps its
 * state across lines, so the lines must be fed in file order. The retry recordings need no
 * tracker, and the wording of a retry is checked on a hand-built value.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.hpp"
#include "agent/Claude/ClaudeStream.hpp"
#include "agent/Claude/StaleWatchers.hpp"

using namespace korvanta::agent;
using nlohmann::json;

namespace {

JSONValue value(const char* text) { return JSONValue(json::parse(text)); }

} // namespace

// A recorded turn, read the way the Claude host reads it: decode each line, let the stale
// watcher tracker see (and possibly rewrite) it, write its stop requests, convert.
TEST(ClaudeStreamFixtureTests, RecordedTurnDecodes) {
    std::ifstream file(korvanta::test::fixturePath("claude/turn.jsonl"));
    ASSERT_TRUE(file);
    StaleWatchers watchers;
    std::vector<AgentEvent> events;
    std::vector<std::string> stopLines;
    std::size_t ignored = 0;
    std::string line;
    while (std::getline(file, line)) {
        ClaudeEvent event = ClaudeStream::decode(line);
        ignored += event.as<ClaudeEvent::Ignored>() != nullptr ? 1 : 0;
        // The tracker must see the event before agentEvent converts it, or a rewrite would come
        // too late for the collected list.
        for (const auto& task : watchers.take(event)) {
            // The number is the count so far plus one, so the first request is "stop-1", the id
            // expected at the end.
            auto stop = ClaudeStream::stopTask(task, "stop-" + std::to_string(stopLines.size() + 1));
            ASSERT_TRUE(stop);
            stopLines.push_back(*stop);
        }
        if (auto converted = event.agentEvent()) {
            events.push_back(std::move(*converted));
        }
    }
    // Ignored lines leave no trace in the event list, so they are counted apart. Without this, a
    // line moving between ignored and another kind that converts to nothing, such as a started
    // task, would go unnoticed.
    EXPECT_EQ(ignored, 6u);

    const std::string session = "0b6f2c1e-7a51-4f0e-9d55-3c2f4f1b9e10";
    // The whole message holds three blocks although only the first two appear as streamed block
    // starts below. Its text is the two streamed deltas joined: "Let me look at the icons/" and "
    // first."
    AgentMessage assistant{"a1",
                           AgentMessage::Role::assistant,
                           {AgentBlock::text("Let me look at the icons/ first."),
                            AgentBlock::toolUse("toolu_mon", "Monitor", value(R"({"command":"tail -f build.log"})")),
                            AgentBlock::toolUse("toolu_bash", "Bash",
                                                value(R"({"command":"korvanta build --watch","run_in_background":true})"))},
                           std::nullopt,
                           "msg_01"};
    // The second option has no description, and the request must still parse.
    auto question = QuestionRequest::parse(
        "req_q1", "toolu_q1",
        value(R"({"questions":[{"question":"Which style?","header":"Style","multiSelect":false,"options":[{"label":"Flat","description":"No depth"},{"label":"Glass"}]}]})"));
    ASSERT_TRUE(question);
    TurnResult result{"error_during_execution", false};
    result.terminalReason = "aborted_streaming";
    result.durationMs = 5123;
    result.durationAPIMs = 4000;
    result.totalCostUSD = 0.0425;
    // The order matters: w1 comes first because the later list, after b1 has ended, is built from
    // both[0].
    std::vector<BackgroundTask> both = {{"w1", BackgroundTask::Kind::shell, "watch build.log"},
                                        {"b1", BackgroundTask::Kind::shell, "korvanta build --watch"}};

    // The two question requests part ways here. req_q1 becomes a question, while req_q2, with an
    // empty question and no options, stays an ordinary permission request. Cancelling req_q2 then
    // shows as requestResolved.
    std::vector<AgentEvent> expected = {
        AgentEvent::session(session, "claude-opus-4", "default"),
        AgentEvent::messageStart("msg_01"),
        AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
        AgentEvent::textDelta(0, "Let me look at the icons/"),
        AgentEvent::textDelta(0, " first."),
        AgentEvent::blockStop(0),
        AgentEvent::blockStart(1, AgentEvent::BlockKind::toolUse("toolu_mon", "Monitor")),
        AgentEvent::blockStop(1),
        AgentEvent::message(assistant),
        AgentEvent::backgroundTasks(both),
        AgentEvent::taskProgress("b1", "Building set-001/rocket"),
        AgentEvent::permission(PermissionRequest{
            "req_bash", "Bash", value(R"({"command":"rm -rf build","description":"Clean the build"})"), std::nullopt,
            value(R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"rm:*"}],"behavior":"allow","destination":"localSettings"}])"),
            "toolu_rm"}),
        AgentEvent::question(*question),
        AgentEvent::permission(PermissionRequest{"req_q2", "AskUserQuestion",
                                                 value(R"({"questions":[{"question":"","options":[]}]})"), std::nullopt,
                                                 std::nullopt, "toolu_q2"}),
        AgentEvent::requestResolved("req_q2"),
        AgentEvent::message(AgentMessage{
            "u1",
            AgentMessage::Role::user,
            {AgentBlock::toolResult("toolu_rm", "Permission to use Bash has been denied.", true)}}),
        AgentEvent::notice("Permission denied \u00B7 Bash \u00B7 User declined"),
        AgentEvent::unsupportedRequest("req_hook", "hook_callback"),
        AgentEvent::taskEnded("b1", TaskOutcome::completed, "Build finished"),
        AgentEvent::backgroundTasks({both[0]}),
        AgentEvent::message(
            AgentMessage{"u2", AgentMessage::Role::user, {AgentBlock::text("[Request interrupted by user]")}}),
        AgentEvent::turnEnded(result),
        // The watcher the tracker stopped ends as a normal completion.
        AgentEvent::taskEnded("w1", TaskOutcome::completed, "Watcher stopped"),
    };
    // This has to end the test on a mismatch, because the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i], expected[i]) << "event " << i;
    }
    // Index 21 is the turn's end, the last event but one; adding or removing an earlier expected
    // event shifts it.
    EXPECT_TRUE(events[21].as<AgentEvent::TurnEnded>()->result.wasInterrupted());

    // Only w1 is stopped, although b1 is a background shell task too. The assertion also guards
    // the reads of stopLines[0] below.
    ASSERT_EQ(stopLines.size(), 1u);
    EXPECT_EQ(json::parse(stopLines[0]),
              json::parse(R"({"type":"control_request","request_id":"stop-1","request":{"subtype":"stop_task","task_id":"w1"}})"));
    // JSON parsing skips trailing whitespace, so the comparison above would pass without the line
    // feed.
    EXPECT_EQ(stopLines[0].back(), '\n');
}

// Claude Code's retries (its recorded output offline, and against a service answering 529):
// each "api_retry" line is a passing notice that counts the attempt and says what Claude Code
// said of it; the rest of the lines are what they were.
TEST(ClaudeStreamFixtureTests, RecordedRetriesAreRetryNotices) {
    struct Case {
        const char* name;
        const char* detailPart;
    };
    for (const Case& c : {Case{"OfflineTurn", "next try in "}, Case{"RetriedTurn", "status 529"}}) {
        std::ifstream file(korvanta::test::fixturePath(std::string("recorded/claude/") + c.name + "/stdout.jsonl"));
        ASSERT_TRUE(file) << c.name;
        std::string line;
        std::int64_t attempt = 0;
        while (std::getline(file, line)) {
            const ClaudeEvent event = ClaudeStream::decode(line);
            // The raw text decides which lines are retries, independently of the decoder, so both
            // a missed retry and a false one fail. The search needs this exact spelling, without a
            // space after the colon.
            if (line.find(R"("subtype":"api_retry")") == std::string::npos) {
                EXPECT_EQ(event.as<ClaudeEvent::Retry>(), nullptr);
                continue;
            }
            const auto* retry = event.as<ClaudeEvent::Retry>();
            ASSERT_NE(retry, nullptr) << line;
            // The counter rises inside the comparison: the first retry must be 1 and no number may
            // be skipped or repeated. The raised value is used again in the text check below.
            EXPECT_EQ(retry->attempt, ++attempt);
            const auto converted = event.agentEvent();
            ASSERT_TRUE(converted.has_value());
            const auto* notice = converted->as<AgentEvent::Notice>();
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->retrying);
            EXPECT_FALSE(notice->stalled);
            // Searching backwards from position 0 can match only at the start. The slash keeps
            // attempt 1 from matching "10/" and requires a maximum to be shown.
            EXPECT_EQ(notice->text.rfind("Reconnecting... " + std::to_string(attempt) + "/", 0), 0u) << notice->text;
            ASSERT_TRUE(notice->detail.has_value());
            EXPECT_NE(notice->detail->find(c.detailPart), std::string::npos) << *notice->detail;
        }
        // A recording without any retry line would otherwise pass without checking a notice.
        EXPECT_GT(attempt, 0) << c.name;
    }
}

// The pause reads in tenths of a second below ten seconds, whole seconds above; "unknown" says
// nothing and is left out.
TEST(ClaudeStreamFixtureTests, ARetrysDetailInWords) {
    ClaudeEvent::Retry retry;
    retry.attempt = 3;
    retry.maxRetries = 10;
    retry.delayMs = 1149;
    retry.error = "unknown";
    EXPECT_EQ(retry.text(), "Reconnecting... 3/10");
    EXPECT_EQ(retry.detail(), "next try in 1.1 s");
    // 38500 ms is 38.5 s and rounds up to 39 rather than being cut to 38. The parts come in a
    // fixed order: status, error, pause.
    retry.delayMs = 38500;
    retry.status = 429;
    retry.error = "rate_limit";
    EXPECT_EQ(retry.detail(), "status 429, rate_limit, next try in 39 s");
    // Without a maximum the slash goes too, and with no part left the detail is absent rather than
    // an empty string.
    retry.maxRetries.reset();
    retry.delayMs.reset();
    retry.status.reset();
    retry.error.reset();
    EXPECT_EQ(retry.text(), "Reconnecting... 3");
    EXPECT_EQ(retry.detail(), std::nullopt);
}
