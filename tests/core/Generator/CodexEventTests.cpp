#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Generator/CodexEvent.hpp"

namespace korvanta {
namespace {

using Kind = CodexEvent::Kind;

CodexEvent event(Kind kind, std::string text = {}, std::optional<ImageUsage> usage = std::nullopt) {
    return CodexEvent{kind, std::move(text), usage};
}

TEST(CodexEvent, ReadsEachLine) {
    struct Case {
        std::string line;
        std::optional<CodexEvent> event;
    };
    const std::vector<Case> cases = {
        {R"({"type":"thread.started","thread_id":"t-1"})", event(Kind::threadStarted, "t-1")},
        {R"({"type":"thread.started"})", event(Kind::other, "thread.started")},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"DONE"}})", event(Kind::agentMessage, "DONE")},
        {R"({"type":"item.completed","item":{"type":"agent_message"}})", event(Kind::agentMessage, "")},
        {R"({"type":"item.completed","item":{"type":"reasoning","text":"x"}})", event(Kind::other, "item.completed")},
        {R"({"type":"item.completed","item":[]})", event(Kind::other, "item.completed")},
        {R"({"type":"turn.completed","usage":{"input_tokens":12.9,"output_tokens":"7"}})",
         event(Kind::turnCompleted, "", ImageUsage{12, 0, 0})},
        {R"({"type":"turn.completed","usage":{"input_tokens":1,"cached_input_tokens":2,"output_tokens":3}})",
         event(Kind::turnCompleted, "", ImageUsage{1, 2, 3})},
        {R"({"type":"turn.completed"})", event(Kind::turnCompleted)},
        {R"({"type":"turn.failed","error":{"message":"x"}})", event(Kind::failure, R"({"message":"x"})")},
        {R"({"type":"error","message":"a/b \"q\""})", event(Kind::failure, R"("a/b \"q\"")")},
        {R"({"type":"error","message":""})", event(Kind::failure, R"({"message":"","type":"error"})")},
        {R"({"type":"error","error":null,"message":"m"})", event(Kind::failure, R"("m")")},
        {R"({"type":"error","error":false})", event(Kind::failure, "false")},
        {R"({"type":"error","error":{},"message":{"b":1,"a":[2]}})", event(Kind::failure, R"({"a":[2],"b":1})")},
        {R"({"type":"Thread.Started","thread_id":"t"})", event(Kind::other, "Thread.Started")},
        {R"({"type":"exec_command_begin"})", event(Kind::other, "exec_command_begin")},
        {R"(["type"])", std::nullopt},
        {R"("thread.started")", std::nullopt},
        {R"({"type":5})", std::nullopt},
        {"progress: 50%", std::nullopt},
        {R"({"type":"error",)", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodexEvent::parse(c.line), c.event) << c.line;
    }
}

TEST(CodexEvent, SplitsAStreamAtEveryNewlineAndFolds) {
    const std::string stream = std::string("starting\n\n") + R"({"type":"thread.started","thread_id":"one"})" + "\r\n" +
                               R"(["not", "an", "event"])" + "\v" + R"({"type":"item.completed","item":{"type":"agent_message","text":"hi"}})" +
                               "\xC2\x85" + R"({"type":"turn.completed","usage":{"input_tokens":5}})" + "\xE2\x80\xA8" +
                               R"({"type":"error","message":"boom"})" + "\f\r" + R"({"type":"thread.started","thread_id":"two"})" +
                               "\xE2\x80\xA9" + R"({"type":"item.completed","item":{"type":"agent_message","text":"bye"}})" +
                               "\n\xFF\xFE\n" + R"({"type":"turn.completed"})";
    const auto events = CodexEvent::parseAll(stream);
    ASSERT_EQ(events.size(), 7u);
    const CodexTranscript transcript = CodexTranscript::fold(events);
    EXPECT_EQ(transcript.threadID, "two");
    EXPECT_EQ(transcript.messages, (std::vector<std::string>{"hi", "bye"}));
    EXPECT_EQ(transcript.usage, std::nullopt); // the last turn.completed had none
    EXPECT_EQ(transcript.errors, (std::vector<std::string>{"\"boom\""}));
    EXPECT_EQ(CodexTranscript::fold(CodexEvent::parseAll("")), CodexTranscript{});
}

} // namespace
} // namespace korvanta
