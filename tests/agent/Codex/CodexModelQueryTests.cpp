/*
 * Drives CodexModelQuery by hand, without a process: start gives the first line to send, and
 * receive takes one server line and returns the lines to send next. Small helpers build the
 * replies and bring a query past its handshake, so that a test can begin at request id 1. The
 * cases cover the order of handshake and pages, lines that must leave the state alone, error
 * replies, the page limit and the merging of models across pages. The last tests call CodexModels
 * directly, which turns a result into models plus a cursor and supplies labels and a fallback
 * list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexModelQuery.hpp"
#include "agent/Codex/CodexModels.hpp"

using namespace korvanta::agent;
using nlohmann::json;

namespace {

// Checks the closing line feed before parsing, because the parser skips it as whitespace and would
// not miss it. Malformed JSON throws, which fails the calling test.
json decoded(const std::string& line) {
    EXPECT_TRUE(line.ends_with("\n"));
    return json::parse(line);
}

// Without a cursor the nextCursor key is left out entirely, which is how a last page looks to the
// query.
std::string page(std::int64_t id, const json& data, const std::optional<std::string>& cursor = std::nullopt) {
    json result = {{"data", data}};
    if (cursor) {
        result["nextCursor"] = *cursor;
    }
    return json{{"id", id}, {"result", result}}.dump();
}

// A query past its handshake, having asked for the first page (id 1).
CodexModelQuery started() {
    CodexModelQuery query("1.2.3");
    query.start();
    auto lines = query.receive(R"({"id":0,"result":{"userAgent":"x"}})");
    // The two lines are the initialized notification and the first model/list request.
    EXPECT_EQ(lines.size(), 2u);
    return query;
}

TEST(CodexModelQueryTests, HandshakeThenPages) {
    CodexModelQuery query("1.2.3");
    EXPECT_FALSE(query.waiting());
    EXPECT_TRUE(query.receive(R"({"id":0,"result":{}})").empty());  // nothing awaited yet
    json initialize = decoded(query.start());
    EXPECT_EQ(initialize["method"], "initialize");
    EXPECT_EQ(initialize["id"], 0);
    EXPECT_EQ(initialize["params"]["clientInfo"]["version"], "1.2.3");

    // The very reply that was ignored before start is accepted now, since id 0 is only awaited
    // once initialize has been produced.
    auto lines = query.receive(R"({"id":0,"result":{}})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(decoded(lines[0]), json({{"method", "initialized"}}));
    json first = decoded(lines[1]);
    EXPECT_EQ(first["method"], "model/list");
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["params"], json({{"includeHidden", false}}));

    lines = query.receive(page(1, json::array({{{"id", "m1"}, {"displayName", "M1"}, {"isDefault", true}}}), "c2"));
    ASSERT_EQ(lines.size(), 1u);
    json second = decoded(lines[0]);
    EXPECT_EQ(second["id"], 2);
    EXPECT_EQ(second["params"], json({{"includeHidden", false}, {"cursor", "c2"}}));
    // A page that names a cursor keeps the query open; the next one, without a cursor, ends it.
    EXPECT_FALSE(query.finished());

    EXPECT_TRUE(query.receive(page(2, json::array({{{"id", "m2"}}}))).empty());
    EXPECT_TRUE(query.finished());
    EXPECT_FALSE(query.failed());
    // m2 came without displayName and isDefault, so its id doubles as the name and it is not the
    // default.
    EXPECT_EQ(query.models(), (std::vector<CodexModel>{{"m1", "M1", true}, {"m2", "m2", false}}));
    EXPECT_TRUE(query.receive(page(3, json::array({{{"id", "m3"}}}))).empty());
}

TEST(CodexModelQueryTests, IgnoredLines) {
    CodexModelQuery query = started();
    // The query is waiting for id 1, and these are near misses: a server request that reuses id 1
    // but carries a method, the id as a string, as true and as 1.5, a foreign id, and no id at
    // all.
    const char* noise[] = {
        "not json",
        "[1,2]",
        R"({"method":"thread/started","params":{}})",
        R"({"id":1,"method":"item/commandExecution/requestApproval","params":{}})",
        R"({"id":"1","result":{"data":[{"id":"x"}]}})",
        R"({"id":true,"result":{}})",
        R"({"id":7,"result":{"data":[{"id":"x"}]}})",
        R"({"id":1.5,"result":{"data":[{"id":"x"}]}})",
        R"({"result":{"data":[{"id":"x"}]}})",
    };
    for (const char* line : noise) {
        EXPECT_TRUE(query.receive(line).empty()) << line;
        EXPECT_FALSE(query.finished()) << line;
        EXPECT_TRUE(query.models().empty()) << line;
    }
    // 1.0 has the value 1 and is accepted, where 1.5 was not. The result names no cursor, so this
    // page is also the last.
    EXPECT_TRUE(query.receive(R"({"id":1.0,"result":{"data":[{"id":"x"}]}})").empty());
    EXPECT_TRUE(query.finished());
}

TEST(CodexModelQueryTests, ErrorRepliesFail) {
    CodexModelQuery atHandshake("1");
    atHandshake.start();
    EXPECT_TRUE(atHandshake.receive(R"({"id":0,"error":{"code":-32600,"message":"no"}})").empty());
    EXPECT_TRUE(atHandshake.finished());
    EXPECT_TRUE(atHandshake.failed());

    CodexModelQuery onPage = started();
    onPage.receive(page(1, json::array({{{"id", "m1"}}}), "c"));
    EXPECT_TRUE(onPage.receive(R"({"id":2,"error":{"code":1}})").empty());
    EXPECT_TRUE(onPage.finished());
    EXPECT_TRUE(onPage.failed());
    // The error on page two marks the query as failed but does not discard what page one brought.
    EXPECT_EQ(onPage.models().size(), 1u);
}

TEST(CodexModelQueryTests, ReplyWithoutResultIsAnEmptyPage) {
    CodexModelQuery query("1");
    query.start();
    EXPECT_EQ(query.receive(R"({"id":0})").size(), 2u);  // handshake taken as success
    query.receive(page(1, json::array({{{"id", "m1"}}}), "c"));
    // With no result there is no cursor either, so the query ends normally and keeps m1.
    EXPECT_TRUE(query.receive(R"({"id":2})").empty());
    EXPECT_TRUE(query.finished());
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(query.models(), (std::vector<CodexModel>{{"m1", "m1", false}}));
}

TEST(CodexModelQueryTests, StopsAfterFivePages) {
    CodexModelQuery query = started();
    // Starts at one because started() has already caused the first request.
    int requests = 1;
    // Each reply names a further cursor, so only the query's own limit can end this loop; the
    // assertion at 10 stops it should that limit fail.
    for (std::int64_t id = 1; !query.finished(); ++id) {
        ASSERT_LE(id, 10);
        auto lines = query.receive(page(id, json::array({{{"id", "m" + std::to_string(id)}}}), "more"));
        requests += static_cast<int>(lines.size());
    }
    // Replies one to four each bring out another request and the fifth brings none: 1 + 4 = 5.
    EXPECT_EQ(requests, 5);
    EXPECT_EQ(query.pages(), 5);
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(query.models().size(), 5u);
}

TEST(CodexModelQueryTests, DuplicatesAcrossPagesDropWithinAPageStay) {
    CodexModelQuery query = started();
    query.receive(page(1, json::array({{{"id", "a"}}, {{"id", "b"}}}), "c"));
    // b is known from page one, so its second entry is dropped. Both c entries are new compared
    // with the earlier page, so both stay.
    query.receive(page(2, json::array({{{"id", "b"}, {"displayName", "B again"}}, {{"id", "c"}}, {{"id", "c"}}})));
    std::vector<std::string> ids;
    for (const auto& model : query.models()) {
        ids.push_back(model.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "c"}));
}

TEST(CodexModelsTests, Decode) {
    // Eight entries yield three models. Only a boolean true hides a model or makes it the default,
    // so "odd" stays visible and is not the default. Entries with an empty, missing or numeric id
    // and the bare string are skipped, and an empty displayName falls back to the id.
    json result = {{"data", json::array({
                                {{"id", "vis"}, {"hidden", false}, {"displayName", "Visible"}},
                                {{"id", "hid"}, {"hidden", true}},
                                {{"id", "odd"}, {"hidden", "yes"}, {"isDefault", "true"}},
                                {{"id", ""}},
                                {{"displayName", "no id"}},
                                {{"id", 5}},
                                "not an object",
                                {{"id", "def"}, {"displayName", ""}, {"isDefault", true}},
                            })},
                   {"nextCursor", ""}};
    auto page = CodexModels::decode(result);
    EXPECT_EQ(page.models, (std::vector<CodexModel>{{"vis", "Visible", false}, {"odd", "odd", false}, {"def", "def", true}}));
    // An empty nextCursor counts as no cursor.
    EXPECT_FALSE(page.next);
    EXPECT_TRUE(CodexModels::decode(json{{"data", "nope"}}).models.empty());
    EXPECT_EQ(CodexModels::decode(json{{"data", json::array()}, {"nextCursor", "n"}}).next, "n");
}

TEST(CodexModelsTests, LabelAndFallback) {
    // The default Codex 0.177 names when it lists its models offline; exactly one default.
    ASSERT_FALSE(CodexModels::fallback.empty());
    EXPECT_EQ(CodexModels::fallback[0], (CodexModel{"gpt-6.3-astra", "GPT-6.3-Astra", true}));
    EXPECT_EQ(std::count_if(CodexModels::fallback.begin(), CodexModels::fallback.end(),
                            [](const CodexModel& model) { return model.isDefault; }),
              1);
    EXPECT_EQ(CodexModels::label("gpt-6.2-sol", CodexModels::fallback), "GPT-6.2-Sol");
    EXPECT_EQ(CodexModels::label("unknown-model", CodexModels::fallback), "unknown-model");
    // encode has to write the same shape that decode reads, or a list stored through it would not
    // come back equal.
    EXPECT_EQ(CodexModels::decode(CodexModels::encode(CodexModels::fallback)).models, CodexModels::fallback);
    // With duplicate ids the first entry wins.
    EXPECT_EQ(CodexModels::label("x", {{"x", "First", false}, {"x", "Second", true}}), "First");
}

} // namespace
