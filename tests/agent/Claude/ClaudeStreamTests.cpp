/*
 * Checks both directions of the line protocol spoken with Claude Code. Incoming lines pass through
 * ClaudeStream::decode to a ClaudeEvent, and agentEvent turns that into an AgentEvent or nothing.
 * Outgoing messages, permission replies, answers and control requests come back as an optional
 * line, which the framed helper checks for its line feed and parses, so that replies are compared
 * as JSON and key order does not matter. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/Claude/ClaudeStream.hpp"

using namespace korvanta::agent;
using nlohmann::json;

namespace {

JSONValue value(const char* text) { return JSONValue(json::parse(text)); }

ClaudeEvent decode(const std::string& line) { return ClaudeStream::decode(line); }

// A line's JSON, after checking its framing: one line feed, at the end only.
json framed(const std::optional<std::string>& line) {
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns JSON. The null returned below lets callers go on indexing, so a
    // missing line shows as a failed check and not as a crash.
    EXPECT_TRUE(line);
    if (!line) {
        return nullptr;
    }
    // The first line feed must also be the last character. A raw line feed inside a message text
    // would split the line in two for a reader that goes line by line.
    EXPECT_EQ(line->find('\n'), line->size() - 1) << *line;
    return json::parse(*line);
}

} // namespace

// Each row pairs one raw line with the exact event it must give. A malformed line, an unknown kind
// or a missing required field gives an ignored event, while a missing optional field only leaves
// its own value unset or empty.
TEST(ClaudeStreamTests, DecodesLines) {
    struct Case {
        std::string line;
        ClaudeEvent expected;
    };
    // Three results for the number rules. A fraction is cut, so 1234.9 gives 1234, and a number
    // written as a string is not converted. A duration of 1e300 does not fit and stays unset, so
    // the third value remains a default result; the same number as a block index makes the whole
    // event ignored.
    TurnResult empty;
    TurnResult cut;
    cut.durationMs = 1234;
    TurnResult huge;
    // Some rows turn on small differences. A stream event with a parent tool id is ignored, but a
    // null parent counts as none. A denial's message hides its reason even when it is empty. A
    // task entry without an id is dropped alone, whereas an entry that is no object voids the
    // whole list. Empty or null permission suggestions count as none, and a question request
    // without questions stays a plain permission. A whole message needs a uuid but not content,
    // and it keeps its parent id.
    const Case cases[] = {
        {"", ClaudeEvent::ignored()},
        {"{", ClaudeEvent::ignored()},
        {"[1]", ClaudeEvent::ignored()},
        {R"({"subtype":"init"})", ClaudeEvent::ignored()},
        {R"({"type":7})", ClaudeEvent::ignored()},
        {R"({"type":"brand_new_kind","x":1})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"init"})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"init","session_id":"s","model":5})", ClaudeEvent::initialized("s", std::nullopt, std::nullopt)},
        {R"({"type":"system","subtype":"compact_boundary"})", ClaudeEvent::ignored()},
        {R"({"type":"system"})", ClaudeEvent::ignored()},
        {R"({"type":"stream_event","parent_tool_use_id":"t","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})",
         ClaudeEvent::ignored()},
        {R"({"type":"stream_event","parent_tool_use_id":null,"event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})",
         ClaudeEvent::textDelta(0, "x")},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x"}}})",
         ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}}})",
         ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":2.9,"delta":{"type":"text_delta","text":""}}})",
         ClaudeEvent::textDelta(2, "")},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":1e300}})", ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":"1"}})", ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":3,"content_block":{}}})",
         ClaudeEvent::blockStart(3, AgentEvent::BlockKind::other())},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":3,"content_block":{"type":"thinking"}}})",
         ClaudeEvent::blockStart(3, AgentEvent::BlockKind::other())},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":3,"content_block":{"type":"tool_use"}}})",
         ClaudeEvent::blockStart(3, AgentEvent::BlockKind::toolUse("", ""))},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":3,"content_block":{"type":"server_tool_use","id":"i","name":"WebSearch"}}})",
         ClaudeEvent::blockStart(3, AgentEvent::BlockKind::toolUse("i", "WebSearch"))},
        {R"({"type":"stream_event","event":{"type":"message_start","message":{}}})", ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":{"type":"message_delta"}})", ClaudeEvent::ignored()},
        {R"({"type":"stream_event","event":"text"})", ClaudeEvent::ignored()},
        {R"({"type":"result"})", ClaudeEvent::result(empty)},
        {R"({"type":"result","duration_ms":1234.9,"duration_api_ms":"5","total_cost_usd":"1"})", ClaudeEvent::result(cut)},
        {R"({"type":"result","duration_ms":1e300,"is_error":"yes"})", ClaudeEvent::result(huge)},
        {R"({"type":"system","subtype":"permission_denied","tool_name":"Bash","reason":"r"})",
         ClaudeEvent::notice("Permission denied \u00B7 Bash \u00B7 r")},
        {R"({"type":"system","subtype":"permission_denied"})", ClaudeEvent::notice("Permission denied")},
        {R"({"type":"system","subtype":"permission_denied","message":"","reason":"r"})",
         ClaudeEvent::notice("Permission denied")},
        {R"({"type":"system","subtype":"permission_denied","tool_name":"","message":"m","reason":"r"})",
         ClaudeEvent::notice("Permission denied \u00B7 m")},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})", ClaudeEvent::backgroundTasks({})},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"a","task_type":"local_agent"},{"task_type":"x"}]})",
         ClaudeEvent::backgroundTasks({{"a", BackgroundTask::Kind::agent, ""}})},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"a"},1]})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":{}})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"task_started","task_id":"t"})", ClaudeEvent::taskStarted("t", std::nullopt)},
        {R"({"type":"system","subtype":"task_progress","task_id":"t","description":""})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"task_notification","task_id":"t","status":"killed"})", ClaudeEvent::ignored()},
        {R"({"type":"system","subtype":"task_notification","task_id":"t","status":"failed","summary":""})",
         ClaudeEvent::taskEnded("t", TaskOutcome::failed, std::nullopt)},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"interrupt"}})",
         ClaudeEvent::unsupportedRequest("r", "interrupt")},
        {R"({"type":"control_request","request_id":"r","request":{}})", ClaudeEvent::unsupportedRequest("r", "")},
        {R"({"type":"control_request","request_id":3,"request":{}})", ClaudeEvent::ignored()},
        {R"({"type":"control_request","request_id":"r"})", ClaudeEvent::ignored()},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Write","permission_suggestions":[]}})",
         ClaudeEvent::permission(PermissionRequest{"r", "Write", JSONValue(JSONValue::Object{})})},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","input":{"a":1},"description":"d","permission_suggestions":null}})",
         ClaudeEvent::permission(PermissionRequest{"r", "", value(R"({"a":1})"), "d"})},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[]}}})",
         ClaudeEvent::permission(PermissionRequest{"r", "AskUserQuestion", value(R"({"questions":[]})")})},
        {R"({"type":"control_cancel_request","request_id":"r"})", ClaudeEvent::cancelPermission("r")},
        {R"({"type":"control_cancel_request"})", ClaudeEvent::ignored()},
        {R"({"type":"assistant","message":{"content":"hi"}})", ClaudeEvent::ignored()},
        {R"({"type":"assistant","uuid":"u","message":"hi"})", ClaudeEvent::ignored()},
        {R"({"type":"user","uuid":"u","parent_tool_use_id":"p","message":{"id":7}})",
         ClaudeEvent::message(AgentMessage{"u", AgentMessage::Role::user, {}, "p"})},
        {R"({"type":"assistant","uuid":"u","message":{"id":"m","content":[{"type":"text","text":"a"}]}})",
         ClaudeEvent::message(AgentMessage{"u", AgentMessage::Role::assistant, {AgentBlock::text("a")}, std::nullopt, "m"})},
    };
    // The line is printed on failure because the rows have no names.
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.line), c.expected) << c.line;
    }
}

// Ignored lines and started tasks convert to nothing, so a caller must test the result before
// using it. A cancelled permission becomes a resolved request; the other kinds here keep their
// name or nearly so, with their values unchanged.
TEST(ClaudeStreamTests, ConvertsToAgentEvents) {
    EXPECT_FALSE(ClaudeEvent::ignored().agentEvent());
    EXPECT_FALSE(ClaudeEvent::taskStarted("t", "u").agentEvent());
    EXPECT_EQ(ClaudeEvent::notice("n").agentEvent(), AgentEvent::notice("n", std::nullopt));
    EXPECT_EQ(ClaudeEvent::cancelPermission("r").agentEvent(), AgentEvent::requestResolved("r"));
    EXPECT_EQ(ClaudeEvent::initialized("s", "m", std::nullopt).agentEvent(), AgentEvent::session("s", "m", std::nullopt));
    EXPECT_EQ(ClaudeEvent::blockStop(4).agentEvent(), AgentEvent::blockStop(4));
    EXPECT_EQ(ClaudeEvent::result(TurnResult{"success"}).agentEvent(), AgentEvent::turnEnded(TurnResult{"success"}));
}

TEST(ClaudeStreamTests, HostileLinesAreIgnoredNotFatal) {
    std::string deep = R"({"type":"assistant","uuid":"u","message":{"content":[{"type":"tool_use","input":)";
    // 200000 nested arrays would exhaust the stack of code that recurses once per level. The line
    // is valid JSON, so it must still come out as a message; only the kind of event is checked,
    // not what became of the deep input.
    deep += std::string(200000, '[') + std::string(200000, ']') + "}]}}";
    auto event = ClaudeStream::decode(deep);
    ASSERT_NE(event.as<ClaudeEvent::Message>(), nullptr);
    // The byte 0xFF never occurs in UTF-8, so the line is ignored as a whole, although its type
    // alone would make a valid result.
    EXPECT_EQ(ClaudeStream::decode(std::string("{\"type\":\"result\",\"result\":\"a\xff\"}")), ClaudeEvent::ignored());
    // The explicit length keeps what follows the NUL: 17 bytes of JSON, the NUL and six more.
    // Without it the string would end at the NUL and decode as a valid result.
    EXPECT_EQ(ClaudeStream::decode(std::string("{\"type\":\"result\"}\0garbage", 24)), ClaudeEvent::ignored());
}

TEST(ClaudeStreamTests, UserTurns) {
    // Without images the content is a plain string. The real line feed in the text has to leave as
    // an escape, which framed verifies.
    EXPECT_EQ(framed(ClaudeStream::userMessage("see icons/rocket\nnow", {})),
              json::parse(R"({"type":"user","message":{"role":"user","content":"see icons/rocket\nnow"}})"));
    auto line = ClaudeStream::userMessage("a/b", {});
    ASSERT_TRUE(line);
    // JSON also allows a slash to be written with a backslash before it, and parsing would hide
    // that, so the raw line is searched.
    EXPECT_NE(line->find("a/b"), std::string::npos);
    // With images the content becomes an array, the text block first and the images in the order
    // given. The text block stays even when the text is empty.
    EXPECT_EQ(framed(ClaudeStream::userMessage("", {{"image/png", "iVBORw0KGgo="}, {"image/jpeg", "/9j/"}})),
              json::parse(R"({"type":"user","message":{"role":"user","content":[
                  {"type":"text","text":""},
                  {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}},
                  {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/"}}]}})"));
    // A text that cannot be written gives no line, never an empty one.
    EXPECT_FALSE(ClaudeStream::userMessage("broken \xff text", {}));
}

TEST(ClaudeStreamTests, PermissionReplies) {
    // The suggestions mix an object that has a destination with a bare number, to show which
    // entries a new destination touches.
    PermissionRequest request{"r1", "Bash", value(R"({"command":"ls /tmp"})"), std::nullopt,
                              value(R"([{"type":"addRules","destination":"localSettings"},3])"), "t"};
    // With the flag false the suggestions are left out and the destination has no effect. The
    // tool's input is sent back as updatedInput.
    EXPECT_EQ(framed(ClaudeStream::allow(request, false, "session")),
              json::parse(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                  "response":{"behavior":"allow","updatedInput":{"command":"ls /tmp"}}}})"));
    // With the flag true the destination replaces "localSettings" by "session" in the object, and
    // the number 3 passes through as it is.
    EXPECT_EQ(framed(ClaudeStream::allow(request, true, "session")),
              json::parse(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                  "response":{"behavior":"allow","updatedInput":{"command":"ls /tmp"},
                  "updatedPermissions":[{"type":"addRules","destination":"session"},3]}}})"));
    // No destination given means the suggested one is kept.
    EXPECT_EQ(framed(ClaudeStream::allow(request, true, std::nullopt))["response"]["response"]["updatedPermissions"],
              json::parse(R"([{"type":"addRules","destination":"localSettings"},3])"));
    PermissionRequest single = request;
    // Suggestions that are not an array are sent back unchanged, without the destination being
    // added.
    single.suggestions = value(R"({"type":"addRules"})");
    EXPECT_EQ(framed(ClaudeStream::allow(single, true, "session"))["response"]["response"]["updatedPermissions"],
              json::parse(R"({"type":"addRules"})"));
    PermissionRequest none = request;
    none.suggestions.reset();
    // The key must be absent, not null or an empty list.
    EXPECT_FALSE(framed(ClaudeStream::allow(none, true, "session"))["response"]["response"].contains("updatedPermissions"));
    // A denial is still a "success" response, since the request itself was handled; the refusal
    // lies in the inner behavior. Compare refuse, which answers with the subtype "error".
    EXPECT_EQ(framed(ClaudeStream::deny(request, "User declined")),
              json::parse(R"({"type":"control_response","response":{"subtype":"success","request_id":"r1",
                  "response":{"behavior":"deny","message":"User declined"}}})"));
}

TEST(ClaudeStreamTests, QuestionReplies) {
    // The question "A?" appears twice, and the input already holds an "answers" object that the
    // reply has to replace.
    auto request = QuestionRequest::parse(
        "q1", "t", value(R"({"questions":[{"question":"A?"},{"question":"B?"},{"question":"A?"}],"answers":{"old":1}})"));
    ASSERT_TRUE(request);
    using Answer = QuestionRequest::Answer;
    // Answers are matched to questions by position and stored under the question's text. Two
    // answers for three questions leave the second "A?" unanswered, so the first answer, "x",
    // stands.
    EXPECT_EQ(framed(ClaudeStream::answer(*request, {Answer::text("x"), Answer::list({"y", "z"})}))["response"]["response"],
              json::parse(R"({"behavior":"allow","updatedInput":{"questions":[{"question":"A?"},{"question":"B?"},{"question":"A?"}],
                  "answers":{"A?":"x","B?":["y","z"]}}})"));
    // The later answer to the same question text wins; extra answers are dropped.
    EXPECT_EQ(framed(ClaudeStream::answer(*request, {Answer::text("x"), Answer::text("y"), Answer::text("w"),
                                                      Answer::text("extra")}))["response"]["response"]["updatedInput"]["answers"],
              json::parse(R"({"A?":"w","B?":"y"})"));
    // Built by hand, with an array as its input where the replies above start from an object.
    // There is no object to extend, so the reply's input holds the answers alone.
    QuestionRequest arrayInput{"q2", std::nullopt, {{"Q?", "", {}, false, true}}, value("[1]")};
    EXPECT_EQ(framed(ClaudeStream::answer(arrayInput, {Answer::text("a")}))["response"]["response"]["updatedInput"],
              json::parse(R"({"answers":{"Q?":"a"}})"));
    // Declining takes no text from the caller: it is a denial with a fixed message.
    EXPECT_EQ(framed(ClaudeStream::decline(*request)),
              json::parse(R"({"type":"control_response","response":{"subtype":"success","request_id":"q1",
                  "response":{"behavior":"deny","message":"User declined to answer"}}})"));
}

TEST(ClaudeStreamTests, ControlLines) {
    EXPECT_EQ(framed(ClaudeStream::interrupt("i-1")),
              json::parse(R"({"type":"control_request","request_id":"i-1","request":{"subtype":"interrupt"}})"));
    // The task id comes first and the request id second. Both are strings here, so swapping them
    // would compile and name the wrong task.
    EXPECT_EQ(framed(ClaudeStream::stopTask("w1", "s-1")),
              json::parse(R"({"type":"control_request","request_id":"s-1","request":{"subtype":"stop_task","task_id":"w1"}})"));
    // An empty subtype is a real case, since decode gives one for a control request that names
    // none. The sentence then ends in a space, and the reply still carries the request id.
    EXPECT_EQ(framed(ClaudeStream::refuse("r", "")),
              json::parse(R"({"type":"control_response","response":{"subtype":"error","request_id":"r",
                  "error":"Korvanta does not handle "}})"));
    EXPECT_EQ(framed(ClaudeStream::refuse("r", "hook_callback"))["response"]["error"],
              "Korvanta does not handle hook_callback");
}

// The assistant message Claude Code writes out of an API error (not signed in, for one) says so on
// its line; a sub-agent's message never counts.
TEST(ClaudeStreamTests, AssistantMessagesMadeOfAnAPIError) {
    // Shared by the rows below, so that they differ only in the fields around the message. It has
    // no outer braces and is spliced into the middle of each line.
    const std::string content = R"("message":{"id":"m1","content":[{"type":"text","text":"Not logged in"}]})";
    struct Case {
        std::string line;
        bool apiError;
    };
    // Only the boolean true sets the flag: false, the string "yes" and a missing field all leave
    // it off. In the last row the field is true, but the parent tool id overrides it.
    const std::vector<Case> cases{
        {R"({"type":"assistant","uuid":"u1",)" + content + R"(,"error":"authentication_failed","is_api_error_message":true})", true},
        {R"({"type":"assistant","uuid":"u1",)" + content + R"(,"is_api_error_message":false})", false},
        {R"({"type":"assistant","uuid":"u1",)" + content + R"(,"is_api_error_message":"yes"})", false},
        {R"({"type":"assistant","uuid":"u1",)" + content + "}", false},
        {R"({"type":"assistant","uuid":"u1","parent_tool_use_id":"t1",)" + content + R"(,"is_api_error_message":true})", false},
    };
    for (const auto& c : cases) {
        auto event = ClaudeStream::decode(c.line).agentEvent();
        // The assertion ends the test before the empty value would be dereferenced on the next
        // line.
        ASSERT_TRUE(event) << c.line;
        const auto* message = event->as<AgentEvent::Message>();
        ASSERT_NE(message, nullptr) << c.line;
        EXPECT_EQ(message->message.apiError, c.apiError) << c.line;
        // The message is still delivered with its own uuid whether or not it is flagged.
        EXPECT_EQ(message->message.uuid, "u1");
    }
}
