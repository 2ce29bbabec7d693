/*
 * Drives CodexThreadQuery as a server would, and checks the parsing in CodexHistory on its own.
 * The query does no input or output here: `start` returns the first request line, and `receive`
 * takes one reply and returns the lines to send next, until `finished` is true. Requests are
 * numbered from 0, the handshake, and a reply counts when its id matches the pending request. A
 * List query gathers summaries over several pages, while a Read query gathers one thread's
 * messages. The helpers at the top build replies and reduce results to their ids.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexHistory.hpp"
#include "agent/Codex/CodexThreadQuery.hpp"

using namespace korvanta;
using namespace korvanta::agent;
using nlohmann::json;

namespace {

// Outgoing messages are newline-terminated JSON, one to a line. The parser tolerates the trailing
// newline, so it needs no stripping, and malformed text throws and fails the test.
json decoded(const std::string& line) {
    EXPECT_TRUE(line.ends_with("\n"));
    return json::parse(line);
}

// With the default, the name is sent as an empty string and not left out, so the title has to come
// from the preview.
json thread(const std::string& id, double updated, const std::string& name = "") {
    return {{"id", id}, {"updatedAt", updated}, {"name", name}, {"preview", "Preview of " + id}};
}

// Without a cursor the key is left out, whereas an empty cursor is written as "". Both forms must
// end the paging.
std::string listPage(std::int64_t id, const json& threads, const std::optional<std::string>& cursor) {
    json result = {{"data", threads}};
    if (cursor) {
        result["nextCursor"] = *cursor;
    }
    return json{{"id", id}, {"result", result}}.dump();
}

std::vector<std::string> ids(const std::vector<SessionSummary>& summaries) {
    std::vector<std::string> out;
    for (const auto& summary : summaries) {
        out.push_back(summary.id);
    }
    return out;
}

// Dereferences the conversion unchecked, so pass it only values that convert; 0 or a negative
// number belongs in the rejection checks of the Dates test.
Date seconds(double value) { return *StateCoding::dateFromSeconds(value); }

TEST(CodexThreadQueryTests, ListHandshakeAndTwoPages) {
    CodexThreadQuery query(CodexThreadQuery::List{"/home/ann/app"}, "0.9");
    json initialize = decoded(query.start());
    EXPECT_EQ(initialize["method"], "initialize");
    EXPECT_EQ(initialize["id"], 0);

    // The handshake reply releases two lines at once: a notification that carries no id, then the
    // first real request with id 1.
    auto lines = query.receive(R"({"id":0,"result":{}})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(decoded(lines[0]), json({{"method", "initialized"}}));
    json first = decoded(lines[1]);
    EXPECT_EQ(first["method"], "thread/list");
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["params"], json({{"limit", 100}, {"cwd", "/home/ann/app"}}));

    // Notifications and replies to other ids change nothing.
    EXPECT_TRUE(query.receive(R"({"method":"thread/started","params":{"thread":{"id":"z"}}})").empty());
    // Id 5 is not the pending request, which is 1, so its thread "q" must not reach the summaries.
    EXPECT_TRUE(query.receive(listPage(5, json::array({thread("q", 5)}), std::nullopt)).empty());
    EXPECT_TRUE(query.summaries().empty());
    EXPECT_FALSE(query.finished());

    lines = query.receive(listPage(1, json::array({thread("a", 30, "Alpha"), thread("b", 20)}), "page-2"));
    ASSERT_EQ(lines.size(), 1u);
    json second = decoded(lines[0]);
    EXPECT_EQ(second["id"], 2);
    EXPECT_EQ(second["params"], json({{"limit", 100}, {"cwd", "/home/ann/app"}, {"cursor", "page-2"}}));

    // This page repeats "b" from the page before and holds "c" twice. The first sighting wins: "b"
    // keeps its date of 20 although 25 arrives later, and "c" is listed once. The empty cursor
    // ends the query as complete.
    EXPECT_TRUE(query.receive(listPage(2, json::array({thread("b", 25), thread("c", 10), thread("c", 9)}), "")).empty());
    EXPECT_TRUE(query.finished());
    EXPECT_TRUE(query.complete());
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(ids(query.summaries()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(query.summaries()[0], (SessionSummary{"a", "Alpha", seconds(30), Harness::codex}));
    EXPECT_EQ(query.summaries()[1].modified, seconds(20));  // its first position, first page's date
    EXPECT_EQ(query.summaries()[1].title, "Preview of b");
    EXPECT_EQ(query.pages(), 2);
}

TEST(CodexThreadQueryTests, ListWithoutFolderSendsOnlyTheLimit) {
    CodexThreadQuery query(CodexThreadQuery::List{}, "1");
    query.start();
    auto lines = query.receive(R"({"id":0,"result":{}})");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(decoded(lines[1])["params"], json({{"limit", 100}}));
}

TEST(CodexThreadQueryTests, ListStopsAfterTenPages) {
    CodexThreadQuery query(CodexThreadQuery::List{"/w"}, "1");
    query.start();
    // One is subtracted for the initialized notification, which leaves the first list request in
    // the count.
    int requests = static_cast<int>(query.receive(R"({"id":0,"result":{}})").size()) - 1;
    for (std::int64_t id = 1; !query.finished(); ++id) {
        // Bounds the loop, so a query that never finishes fails here instead of hanging the test.
        ASSERT_LE(id, 20);
        requests += static_cast<int>(
            query.receive(listPage(id, json::array({thread("t" + std::to_string(id), 100.0 + id)}), "more")).size());
    }
    // The handshake yields one request and the first nine pages yield one more each, while the
    // tenth page yields none even though it offers a cursor. Stopping at the cap is no failure,
    // but the list is reported as not complete, and what was gathered is kept.
    EXPECT_EQ(requests, 10);
    EXPECT_EQ(query.pages(), 10);
    EXPECT_FALSE(query.complete());
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(query.summaries().size(), 10u);
}

TEST(CodexThreadQueryTests, FailuresAndMissing) {
    CodexThreadQuery rejected(CodexThreadQuery::List{}, "1");
    rejected.start();
    EXPECT_TRUE(rejected.receive(R"({"id":0,"error":{"code":-32603,"message":"boom"}})").empty());
    EXPECT_TRUE(rejected.finished());
    EXPECT_TRUE(rejected.failed());
    // Once finished, the query ignores even a valid reply to the same id, so a late answer cannot
    // revive it.
    EXPECT_TRUE(rejected.receive(R"({"id":0,"result":{}})").empty());

    CodexThreadQuery listError(CodexThreadQuery::List{}, "1");
    listError.start();
    listError.receive(R"({"id":0,"result":{}})");
    // A result of the wrong type counts as a failure just as an error reply does.
    EXPECT_TRUE(listError.receive(R"({"id":1,"result":"not an object"})").empty());
    EXPECT_TRUE(listError.finished());
    EXPECT_TRUE(listError.failed());
    EXPECT_FALSE(listError.complete());

    CodexThreadQuery read(CodexThreadQuery::Read{"thr_1"}, "1");
    read.start();
    auto lines = read.receive(R"({"id":0,"result":{}})");
    ASSERT_EQ(lines.size(), 2u);
    json request = decoded(lines[1]);
    EXPECT_EQ(request["method"], "thread/read");
    EXPECT_EQ(request["id"], 1);
    EXPECT_EQ(request["params"], json({{"threadId", "thr_1"}})) << "the record first, without its turns";
    // An error in reply to the first read means that the thread is missing, which is kept apart
    // from `failed`. Callers can thus tell an unknown thread from a query that broke down.
    EXPECT_TRUE(read.receive(R"({"id":1,"error":{"code":-32600,"message":"no such thread"}})").empty());
    EXPECT_TRUE(read.finished());
    EXPECT_TRUE(read.missing());
    EXPECT_FALSE(read.failed());
    EXPECT_TRUE(read.messages().empty());
}

// One finished turn with a question and its answer. Its messages take the item ids, so turn("n1",
// "a") must come out as "n1-u" followed by "n1-a".
json turn(const std::string& id, const std::string& text) {
    return {{"id", id},
            {"status", "completed"},
            {"itemsView", "full"},
            {"items", json::array({{{"id", id + "-u"}, {"type", "userMessage"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}},
                                   {{"id", id + "-a"}, {"type", "agentMessage"}, {"text", "Re: " + text}}})}};
}

std::vector<std::string> uuids(const std::vector<AgentMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages) {
        out.push_back(message.uuid);
    }
    return out;
}

// The thread's record says how its history is kept. A paged history comes page by page, newest
// turns first, and reads oldest first; a legacy history, or the record of a server that knows
// no pages, is read whole; a server that cannot page it sends it whole.
TEST(CodexThreadQueryTests, ReadFollowsTheWayTheHistoryIsKept) {
    struct Exchange {
        json reply;              // the reply to the request before it
        std::string method;      // the request the query sends next ("" when it is finished)
        json params;
    };
    // The mode "paginated" is what sends the query to thread/turns/list; the empty list of turns
    // in the record is not taken as the history.
    const json record = {{"id", "t"}, {"historyMode", "paginated"}, {"turns", json::array()}};
    struct Case {
        const char* name;
        std::vector<Exchange> exchanges;
        std::vector<std::string> uuids;
        bool failed = false;
    };
    // In the paged case n3 and n2 arrive first and n1 after them, yet the messages read n1, n2,
    // n3, with the user's message ahead of the answer in each turn. The order of the turns is
    // reversed, not that of the messages inside them. The refused cases differ in what is left to
    // try: a refused page falls back to a whole read, while a refused whole read fails the query.
    const std::vector<Case> cases{
        {"paged, two pages",
         {{{{"thread", record}}, "thread/turns/list", {{"threadId", "t"}, {"limit", 100}, {"sortDirection", "desc"}, {"itemsView", "full"}}},
          {{{"data", json::array({turn("n3", "c"), turn("n2", "b")})}, {"nextCursor", "older"}},
           "thread/turns/list",
           {{"threadId", "t"}, {"limit", 100}, {"sortDirection", "desc"}, {"itemsView", "full"}, {"cursor", "older"}}},
          {{{"data", json::array({turn("n1", "a")})}, {"nextCursor", nullptr}}, "", {}}},
         {"n1-u", "n1-a", "n2-u", "n2-a", "n3-u", "n3-a"}},
        {"legacy",
         {{{{"thread", {{"id", "t"}, {"historyMode", "legacy"}, {"turns", json::array()}}}}, "thread/read",
           {{"threadId", "t"}, {"includeTurns", true}}},
          {{{"thread", {{"id", "t"}, {"turns", json::array({turn("l1", "a")})}}}}, "", {}}},
         {"l1-u", "l1-a"}},
        {"no history mode, turns sent anyway", {{{{"thread", {{"id", "t"}, {"turns", json::array({turn("o1", "a")})}}}}, "", {}}},
         {"o1-u", "o1-a"}},
        {"pages refused",
         {{{{"thread", record}}, "thread/turns/list", {{"threadId", "t"}, {"limit", 100}, {"sortDirection", "desc"}, {"itemsView", "full"}}},
          {nullptr, "thread/read", {{"threadId", "t"}, {"includeTurns", true}}},
          {{{"thread", {{"id", "t"}, {"turns", json::array({turn("w1", "a")})}}}}, "", {}}},
         {"w1-u", "w1-a"}},
        {"whole read refused",
         {{{{"thread", {{"id", "t"}}}}, "thread/read", {{"threadId", "t"}, {"includeTurns", true}}}, {nullptr, "", {}}},
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexThreadQuery read(CodexThreadQuery::Read{"t"}, "1");
        read.start();
        read.receive(R"({"id":0,"result":{}})");
        // The handshake reply has already drawn the first thread/read, which has id 1, so the
        // first exchange answers that.
        std::int64_t id = 1;
        for (const auto& exchange : c.exchanges) {
            json reply = {{"id", id}};
            // A null reply in the table stands for the server refusing the request, sent as the
            // JSON-RPC error for an unknown method.
            if (exchange.reply.is_null()) {
                reply["error"] = {{"code", -32601}, {"message", "unknown method"}};
            } else {
                reply["result"] = exchange.reply;
            }
            auto lines = read.receive(reply.dump());
            if (exchange.method.empty()) {
                EXPECT_TRUE(lines.empty());
                break;
            }
            ASSERT_EQ(lines.size(), 1u);
            json request = decoded(lines[0]);
            // The increment does two jobs: it checks that request ids rise by one, and it sets the
            // id that the next exchange replies to.
            EXPECT_EQ(request["id"], ++id);
            EXPECT_EQ(request["method"], exchange.method);
            EXPECT_EQ(request["params"], exchange.params);
        }
        EXPECT_TRUE(read.finished());
        EXPECT_FALSE(read.missing());
        EXPECT_EQ(read.failed(), c.failed);
        EXPECT_EQ(uuids(read.messages()), c.uuids);
    }
}

TEST(CodexThreadQueryTests, APagedHistoryKeepsItsNewestTurnsPastThePageCap) {
    CodexThreadQuery read(CodexThreadQuery::Read{"t"}, "1");
    read.start();
    read.receive(R"({"id":0,"result":{}})");
    // The record takes id 1, so the pages of turns begin at id 2. The record has no turns key at
    // all here, and paging has to start regardless.
    read.receive(json{{"id", 1}, {"result", {{"thread", {{"id", "t"}, {"historyMode", "paginated"}}}}}}.dump());
    int pages = 0;
    for (std::int64_t id = 2; !read.finished(); ++id) {
        ASSERT_LE(id, 40);
        // The names count down as the ids go up, from p98 at id 2, because pages arrive newest
        // first.
        json data = json::array({turn("p" + std::to_string(100 - id), "x")});
        read.receive(json{{"id", id}, {"result", {{"data", data}, {"nextCursor", "more"}}}}.dump());
        ++pages;
    }
    // The cursor never runs out, so the cap alone ends the loop.
    EXPECT_EQ(pages, CodexThreadQuery::maxTurnPages);
    ASSERT_FALSE(read.messages().empty());
    // The newest turn came with the first page and must end up last. Cutting off at the cap
    // therefore loses the oldest turns, not the recent ones.
    EXPECT_EQ(read.messages().back().uuid, "p98-a") << "the newest turn is kept";
}

TEST(CodexHistoryTests, Dates) {
    json values = {{"n90", 90},
                   {"s", " \t90.5 "},
                   {"zero", 0},
                   {"negative", -5},
                   {"true", true},
                   {"inf", "inf"},
                   {"huge", "1e400"},
                   {"hugeNumber", 1e300},
                   {"nan", "nan"},
                   {"word", "soon"},
                   {"trailing", "90x"},
                   {"empty", ""},
                   {"plus", "+12"},
                   {"exponent", "1.7e9"},
                   {"array", json::array({90})}};
    EXPECT_EQ(CodexHistory::date(&values["n90"]), seconds(90));
    // Text is accepted with blanks around it, and fractions survive to the millisecond: " \t90.5 "
    // gives 90500 ms.
    EXPECT_EQ(CodexHistory::date(&values["s"]), Date(std::chrono::milliseconds(90500)));
    EXPECT_EQ(CodexHistory::date(&values["plus"]), seconds(12));
    EXPECT_EQ(CodexHistory::date(&values["exponent"]), seconds(1.7e9));
    // Zero and negative numbers are no dates, nor is a boolean, although it could be read as 1.
    // The text 1e400 exceeds a double, while 1e300 fits one but lies far outside a 64-bit count of
    // milliseconds. "90x" shows that the whole text has to be a number.
    for (const char* key : {"zero", "negative", "true", "inf", "huge", "hugeNumber", "nan", "word", "trailing", "empty",
                            "array"}) {
        EXPECT_FALSE(CodexHistory::date(&values[key])) << key;
    }
    EXPECT_FALSE(CodexHistory::date(nullptr));
}

TEST(CodexHistoryTests, SummariesAndTitles) {
    // Entry "b" has an unusable updatedAt of 0 and a blank name, so it falls back to createdAt and
    // to its preview. "c" is dropped because no date can be had, and entries without a usable id,
    // or that are no objects, are skipped without spoiling the page. "d" has its title made from
    // the quoted icon names, and "f" stays in the list without a title.
    json result = {
        {"data",
         json::array({
             {{"id", "a"}, {"updatedAt", 90}, {"name", "  Named\nthread "}},
             {{"id", "b"}, {"updatedAt", 0}, {"createdAt", 50}, {"name", " \n\t"}, {"preview", "line one\n\nline  two"}},
             {{"id", "c"}, {"updatedAt", true}},
             {{"id", ""}, {"updatedAt", 5}},
             {{"updatedAt", 5}},
             {{"id", "d"},
              {"createdAt", "60"},
              {"preview", "Referenced icons:\n- \"Sunrise\" (set-001/sunrise) /p/a.png\n- \"Harbor\" (set-001/harbor) "
                          "/p/b.png\n\n"}},
             {{"id", "e"}, {"updatedAt", 70}, {"preview", "/clear"}},
             {{"id", "f"}, {"updatedAt", 80}},
             "not an object",
         })},
        {"nextCursor", "next-1"}};
    auto page = CodexHistory::summaries(result);
    EXPECT_EQ(page.next, "next-1");
    ASSERT_EQ(ids(page.summaries), (std::vector<std::string>{"a", "b", "d", "e", "f"}));
    EXPECT_EQ(page.summaries[0].title, "Named thread");
    EXPECT_EQ(page.summaries[1].title, "line one line two");
    EXPECT_EQ(page.summaries[1].modified, seconds(50));
    EXPECT_EQ(page.summaries[2].title, "Sunrise, Harbor");
    EXPECT_EQ(page.summaries[3].title, "/clear");
    EXPECT_FALSE(page.summaries[4].title);
    EXPECT_EQ(page.summaries[4].harness, Harness::codex);
    // An empty cursor must read as none, or a caller would ask for another page without end.
    EXPECT_FALSE(CodexHistory::summaries(json{{"data", json::array()}, {"nextCursor", ""}}).next);
}

TEST(CodexHistoryTests, InterruptedTurns) {
    // The three commands all failed with exit code -1, and differ in the state of their turn and
    // in whether they left output. That isolates what decides the text of the result.
    json result = {
        {"thread",
         {{"turns",
           json::array({
               {{"id", "t1"},
                {"status", "interrupted"},
                {"items", json::array({
                              {{"id", "u1"}, {"type", "userMessage"}, {"content", json::array({{{"type", "text"}, {"text", "Run it"}}})}},
                              {{"id", "c1"}, {"type", "commandExecution"}, {"command", "sleep 100"}, {"status", "failed"}, {"exitCode", -1}},
                          })}},
               {{"id", "t2"},
                {"status", "completed"},
                {"items", json::array({
                              {{"id", "c2"}, {"type", "commandExecution"}, {"command", "false"}, {"status", "failed"}, {"exitCode", -1}},
                          })}},
               {{"id", "t3"},
                {"status", "interrupted"},
                {"items", json::array({
                              {{"id", "c3"}, {"type", "commandExecution"}, {"command", "x"}, {"status", "failed"}, {"exitCode", -1}, {"aggregatedOutput", "partial"}},
                              "not an item",
                          })}},
               "not a turn",
           })}}}};
    auto messages = CodexHistory::messages(result);
    std::vector<std::string> uuids;
    for (const auto& message : messages) {
        uuids.push_back(message.uuid);
    }
    // A command gives two entries, the call and its "/result", and an interrupted turn gets a
    // closing entry after its items. The completed t2 has none, and the entries that are no
    // objects leave no trace.
    EXPECT_EQ(uuids, (std::vector<std::string>{"u1", "c1", "c1/result", "t1/interrupted", "c2", "c2/result", "c3",
                                               "c3/result", "t3/interrupted"}));
    // Exit code -1 without output reads as "Interrupted" because the turn was. The same item in
    // the completed t2 reads "Exit code -1", and c3 keeps its partial output in place of either
    // text.
    EXPECT_EQ(messages[2].blocks, std::vector<AgentBlock>{AgentBlock::toolResult("c1", "Interrupted", true)});
    EXPECT_EQ(messages[3].role, AgentMessage::Role::user);
    EXPECT_EQ(messages[3].blocks, std::vector<AgentBlock>{AgentBlock::text("[Request interrupted by user]")});
    // The closing entry is made up from the turn's status and not from an item, so it carries no
    // message id.
    EXPECT_FALSE(messages[3].messageID);
    EXPECT_EQ(messages[5].blocks, std::vector<AgentBlock>{AgentBlock::toolResult("c2", "Exit code -1", true)});
    EXPECT_EQ(messages[7].blocks, std::vector<AgentBlock>{AgentBlock::toolResult("c3", "partial", true)});

    // A result without a thread, or with turns that are no array, gives an empty history instead
    // of throwing.
    EXPECT_TRUE(CodexHistory::messages(json::object()).empty());
    EXPECT_TRUE(CodexHistory::messages(json{{"thread", {{"turns", "none"}}}}).empty());
}

} // namespace
