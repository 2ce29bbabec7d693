/*
 * Fixes the wire format of CodexRPC. The builders return one JSON message per line, and the tests
 * mostly parse it back and compare whole objects, so the order of keys does not matter. Messages
 * go two ways: requests that the application numbers itself, and replies to requests of the
 * server. For the replies, requestKey turns the server's id into text that still shows its type,
 * and requestValue turns it back, so that the id can be echoed unchanged. Answers to questions are
 * matched by position and sent either under question ids or as one sentence.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {
namespace {

using json = nlohmann::json;

// Checks the framing along with the content: the only line feed is the last character, since a
// reader splits on it, and there is no jsonrpc member. That last check searches the whole line as
// text, so test input must not contain the word.
json parsed(const std::string& line) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    EXPECT_EQ(line.find("jsonrpc"), std::string::npos);
    return json::parse(line);
}

QuestionRequest twoQuestions() {
    QuestionRequest request;
    // The id is kept as JSON text with its quotes, which makes it the string q-7 and not a bare
    // word.
    request.requestID = "\"q-7\"";
    request.questions = {{"Colour?", "", {}, false, true}, {"Shapes?", "", {}, true, true}};
    // The ids q1 and q2 occur only in this raw input, listed in the same order as the questions
    // above.
    request.input = JSONValue(json::parse(R"({"questions":[{"id":"q1","question":"Colour?"},{"id":"q2","question":"Shapes?"}]})"));
    return request;
}

TEST(CodexRPC, RequestsOfTheApplication) {
    json init = parsed(CodexRPC::initialize(0, "1.2.3"));
    EXPECT_EQ(init, json::parse(R"({"id":0,"method":"initialize","params":{"clientInfo":{"name":"korvanta","title":"Korvanta","version":"1.2.3"},"capabilities":{"experimentalApi":true}}})"));
    EXPECT_EQ(parsed(CodexRPC::initialized()), json::parse(R"({"method":"initialized"})"));
    EXPECT_EQ(parsed(CodexRPC::configRead(1, "/tmp/a b")), json::parse(R"({"id":1,"method":"config/read","params":{"cwd":"/tmp/a b"}})"));
    EXPECT_EQ(parsed(CodexRPC::turnInterrupt(9, "t", "u")), json::parse(R"({"id":9,"method":"turn/interrupt","params":{"threadId":"t","turnId":"u"}})"));
    // False leaves includeTurns out instead of sending it as false; the next check shows the other
    // case.
    EXPECT_EQ(parsed(CodexRPC::threadRead(3, "t", false)), json::parse(R"({"id":3,"method":"thread/read","params":{"threadId":"t"}})"));
    EXPECT_EQ(parsed(CodexRPC::threadRead(3, "t", true)), json::parse(R"({"id":3,"method":"thread/read","params":{"threadId":"t","includeTurns":true}})"));
    // Descending order puts the newest turns on the first page.
    EXPECT_EQ(parsed(CodexRPC::threadTurnsList(6, "t", 100, std::nullopt)),
              json::parse(R"({"id":6,"method":"thread/turns/list","params":{"threadId":"t","limit":100,"sortDirection":"desc","itemsView":"full"}})"));
    EXPECT_EQ(parsed(CodexRPC::threadTurnsList(7, "t", 100, "c"))["params"]["cursor"], "c");
    // Options that are not given leave no key behind, so only the limit remains.
    EXPECT_EQ(parsed(CodexRPC::threadList(4, std::nullopt, 100, std::nullopt))["params"], json::parse(R"({"limit":100})"));
    EXPECT_EQ(parsed(CodexRPC::threadList(4, "/p", 100, "c2"))["params"], json::parse(R"({"limit":100,"cwd":"/p","cursor":"c2"})"));
    EXPECT_EQ(parsed(CodexRPC::modelList(5, std::nullopt))["params"], json::parse(R"({"includeHidden":false})"));
    EXPECT_EQ(parsed(CodexRPC::modelList(5, "n"))["params"], json::parse(R"({"includeHidden":false,"cursor":"n"})"));
    // Ready-made parameters are passed on as they are; the number must still be a number
    // afterwards.
    JSONValue params = JSONValue::Object{{"cwd", "/p"}, {"n", 1}};
    EXPECT_EQ(parsed(CodexRPC::threadStart(2, params)), json::parse(R"({"id":2,"method":"thread/start","params":{"cwd":"/p","n":1}})"));
    EXPECT_EQ(parsed(CodexRPC::threadResume(2, params))["method"], "thread/resume");
}

// The server's version comes from the user agent its "initialize" reply names.
TEST(CodexRPC, ServerVersionFromTheUserAgent) {
    struct Case {
        const char* result;
        std::optional<std::vector<int>> version;
    };
    // The numbers after the slash form the version whatever product stands before it, and a suffix
    // is cut: 0.200.0-alpha.2 gives 0, 200, 0. Text without a slash or digits, a value of another
    // type, a missing key and a result that is no object all give no version. The first string
    // needs the j delimiter because its text contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    const std::vector<Case> cases{
        {R"j({"userAgent":"korvanta/0.177.3 (Debian 12.0.0; x86_64) xterm (korvanta; 0.1)","codexHome":"/h"})j",
         std::vector<int>{0, 177, 3}},
        {R"({"userAgent":"codex_cli_rs/0.166.0 (Mac OS 15.1.0; arm64) unknown"})", std::vector<int>{0, 166, 0}},
        {R"({"userAgent":"korvanta/0.200.0-alpha.2"})", std::vector<int>{0, 200, 0}},
        {R"({"userAgent":"stand-in"})", std::nullopt},
        {R"({"userAgent":"korvanta/latest"})", std::nullopt},
        {R"({"userAgent":7})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexRPC::serverVersion(json::parse(c.result)), c.version) << c.result;
    }
}

TEST(CodexRPC, SlashesStayPlainAndLineFeedsStayEscaped) {
    std::string line = CodexRPC::turnStart(1, "t", "two\nlines", {"/tmp/a.png"}, std::nullopt);
    // Searched in the raw line, because JSON allows a slash to be written with a backslash and
    // parsing would hide the difference.
    EXPECT_NE(line.find("/tmp/a.png"), std::string::npos);
    EXPECT_EQ(line.find("\\/"), std::string::npos);
    EXPECT_EQ(parsed(line)["params"]["input"][0]["text"], "two\nlines");
}

TEST(CodexRPC, TurnStartInput) {
    // Even an empty text is sent as an item, so input has one entry, and without a skill
    // additionalContext is missing.
    json empty = parsed(CodexRPC::turnStart(1, "t", "", {}, std::nullopt))["params"];
    EXPECT_EQ(empty, json::parse(R"({"threadId":"t","input":[{"type":"text","text":""}]})"));

    // The text comes first and the images follow in the order given. The skill travels separately
    // from the user's input.
    json withImages = parsed(CodexRPC::turnStart(1, "t", "hi", {"/a.png", "/b.png"}, "skill"))["params"];
    EXPECT_EQ(withImages["input"], json::parse(R"([{"type":"text","text":"hi"},{"type":"localImage","path":"/a.png"},{"type":"localImage","path":"/b.png"}])"));
    EXPECT_EQ(withImages["additionalContext"], json::parse(R"({"korvanta-skill":{"kind":"application","value":"skill"}})"));
}

TEST(CodexRPC, RepliesEchoTheServersIdType) {
    // Without quotes in the key the reply carries the number 12, with them the string "12".
    EXPECT_EQ(parsed(CodexRPC::approve("12", true)), json::parse(R"({"id":12,"result":{"decision":"accept"}})"));
    EXPECT_EQ(parsed(CodexRPC::approve("\"12\"", false)), json::parse(R"({"id":"12","result":{"decision":"decline"}})"));
    // -32601 is the JSON-RPC code for an unknown method.
    EXPECT_EQ(parsed(CodexRPC::refuse("7", "item/other")),
              json::parse(R"({"id":7,"error":{"code":-32601,"message":"Korvanta does not handle item/other"}})"));
    EXPECT_EQ(parsed(CodexRPC::toolResult("\"c\"", false, "x")),
              json::parse(R"({"id":"c","result":{"success":false,"contentItems":[{"type":"inputText","text":"x"}]}})"));
}

TEST(CodexRPC, RequestKeys) {
    auto key = [](const char* text) {
        json id = json::parse(text);
        return CodexRPC::requestKey(&id);
    };
    EXPECT_EQ(key("7"), "7");
    EXPECT_EQ(key("-3"), "-3");
    EXPECT_EQ(key("\"7\""), "\"7\"");
    EXPECT_EQ(key("\"a/b\""), "\"a/b\"");
    // The key is JSON text, so quotes inside the id stay escaped.
    EXPECT_EQ(key("\"say \\\"hi\\\"\""), "\"say \\\"hi\\\"\"");
    // 2^63 - 1 is the largest signed 64-bit integer. One more gives no key at all instead of a
    // wrapped or rounded one.
    EXPECT_EQ(key("9223372036854775807"), "9223372036854775807");
    EXPECT_EQ(key("9223372036854775808"), std::nullopt);
    EXPECT_EQ(key("true"), std::nullopt);
    EXPECT_EQ(key("1.5"), std::nullopt);
    EXPECT_EQ(key("null"), std::nullopt);
    EXPECT_EQ(key("{}"), std::nullopt);
    EXPECT_EQ(key("[1]"), std::nullopt);
    // The parameter is a pointer so that a message without an id can be passed as null.
    EXPECT_EQ(CodexRPC::requestKey(nullptr), std::nullopt);
}

TEST(CodexRPC, RequestValues) {
    EXPECT_EQ(CodexRPC::requestValue("7"), json(7));
    EXPECT_TRUE(CodexRPC::requestValue("7").is_number_integer());
    EXPECT_EQ(CodexRPC::requestValue("-3"), json(-3));
    // A leading plus is not valid JSON, yet it is read as a number here.
    EXPECT_EQ(CodexRPC::requestValue("+4"), json(4));
    EXPECT_EQ(CodexRPC::requestValue("\"7\""), json("7"));
    EXPECT_EQ(CodexRPC::requestValue("\"a/b\""), json("a/b"));
    // Text that is neither an integer in range nor a quoted string comes back as a string of
    // itself; that holds for the overflowing number, 1e3, +-1, the empty text and true.
    EXPECT_EQ(CodexRPC::requestValue("abc"), json("abc"));
    EXPECT_EQ(CodexRPC::requestValue("99999999999999999999"), json("99999999999999999999"));
    EXPECT_EQ(CodexRPC::requestValue("1e3"), json("1e3"));
    EXPECT_EQ(CodexRPC::requestValue("+-1"), json("+-1"));
    EXPECT_EQ(CodexRPC::requestValue(""), json(""));
    EXPECT_EQ(CodexRPC::requestValue("true"), json("true"));
    // A key survives the round trip whichever type the id came in.
    for (const char* id : {"0", "-12", "\"12\"", "\"x\\ny\"", "\"\""}) {
        json value = json::parse(id);
        EXPECT_EQ(CodexRPC::requestValue(*CodexRPC::requestKey(&value)), value) << id;
    }
}

TEST(CodexRPC, AnswersAreKeyedByQuestionID) {
    QuestionRequest request = twoQuestions();
    using Answer = QuestionRequest::Answer;
    // The third answer has no question to belong to and is dropped.
    json reply = parsed(CodexRPC::answer(request, {Answer::text("Warm"), Answer::list({"A", "B"}), Answer::text("extra")}));
    EXPECT_EQ(reply, json::parse(R"({"id":"q-7","result":{"answers":{"q1":{"answers":["Warm"]},"q2":{"answers":["A","B"]}}}})"));

    // Entries without an id still take up their position: "a" and "b" fall to the first two and
    // are lost, q3 receives "c", and "d" meets the 5, which is no object.
    request.input = JSONValue(json::parse(R"({"questions":[{"question":"Colour?"},{},{"id":"q3"},5]})"));
    reply = parsed(CodexRPC::answer(request, {Answer::text("a"), Answer::text("b"), Answer::text("c"), Answer::text("d")}));
    EXPECT_EQ(reply["result"], json::parse(R"({"answers":{"q3":{"answers":["c"]}}})"));

    // An object where the list should be yields no ids, and the reply still goes out with an empty
    // answers object.
    request.input = JSONValue(json::parse(R"({"questions":{"id":"q1"}})"));
    EXPECT_EQ(parsed(CodexRPC::answer(request, {Answer::text("a")}))["result"], json::parse(R"({"answers":{}})"));

    json declined = parsed(CodexRPC::decline(request));
    // Needed beside the emptiness check, because nlohmann counts null as empty as well, so a
    // missing answers key would pass that one.
    EXPECT_TRUE(declined["result"]["answers"].is_object());
    EXPECT_TRUE(declined["result"]["answers"].empty());
}

TEST(CodexRPC, AnsweredText) {
    QuestionRequest request = twoQuestions();
    using Answer = QuestionRequest::Answer;
    // Several choices for one question are joined by a comma without a space: A and B become
    // "A,B".
    EXPECT_EQ(CodexRPC::answeredText(request, {Answer::text("Warm"), Answer::list({"A", "B"})}),
              "Your questions have been answered: \"Colour?\"=\"Warm\", \"Shapes?\"=\"A,B\". You can now continue "
              "with these answers in mind.");
    // With no answers the sentence keeps its frame and simply has nothing between the colon and
    // the full stop.
    EXPECT_EQ(CodexRPC::answeredText(request, {}),
              "Your questions have been answered: . You can now continue with these answers in mind.");

    // One answer for two questions: the second question is left out of the sentence rather than
    // shown with an empty value.
    json answered = parsed(CodexRPC::toolAnswer(request, {Answer::text("Warm")}));
    EXPECT_EQ(answered["id"], "q-7");
    EXPECT_EQ(answered["result"]["success"], true);
    EXPECT_EQ(answered["result"]["contentItems"][0]["text"],
              "Your questions have been answered: \"Colour?\"=\"Warm\". You can now continue with these answers in mind.");

    json declined = parsed(CodexRPC::toolDecline(request));
    // Declining is reported as an unsuccessful tool result, but with a text that lets the model
    // carry on.
    EXPECT_EQ(declined["result"]["success"], false);
    EXPECT_EQ(declined["result"]["contentItems"][0]["text"],
              "The user declined to answer. Continue with your best judgement.");
}

} // namespace
} // namespace korvanta::agent
