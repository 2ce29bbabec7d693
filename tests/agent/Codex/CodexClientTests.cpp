/*
 * Plays the Codex app server towards a CodexClient, one JSON line at a time and without a process,
 * and checks the events for the host and the lines the client writes back. Opening has a fixed
 * order: initialize, config/read, then thread/start or thread/resume, with ids counted from 0; a
 * turn sent earlier waits for the open thread. After that, items become messages, approvals become
 * permission requests that PermissionPolicy judges, and questions are answered through answer.
 * Some tests replay recorded lines from fixtures instead of literals.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexClient.hpp"
#include "RecordedCodex.hpp"
#include "TestSupport.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

namespace korvanta::agent {
namespace {

using json = nlohmann::json;

// No resume, context or model is set, so a client with these settings starts a new thread; tests
// add the members they are about.
CodexClient::Settings baseSettings() {
    CodexClient::Settings s;
    s.cwd = "/p";
    s.instructions = "RULES";
    s.version = "9.9";
    return s;
}

// One client with the events and lines of the last call.
struct Conversation {
    CodexClient client;
    std::vector<AgentEvent> events;
    std::vector<std::string> writes;

    explicit Conversation(CodexClient::Settings s = baseSettings()) : client(std::move(s)) {}

    // Both lists are emptied first, so a test sees only what this one line caused. A reference
    // into events ends with the next call, and a test that needs a request longer takes a copy.
    // Lines that start, send and interrupt return do not appear in writes.
    Conversation& receive(const std::string& line) {
        events.clear();
        writes.clear();
        client.receive(line, events, writes);
        return *this;
    }
    json written(std::size_t i) const { return json::parse(writes.at(i)); }

    // Handshake up to the thread request; answers config/read with `config`.
    void openUpTo(const std::string& config = "{}") {
        // The line from start is dropped because its id is known: ids count from 0 and a turn
        // queued before the opening takes none, so the replies to 0 and 1 fit in both cases.
        // `config` is pasted in as it stands and must be valid JSON.
        client.start();
        receive(R"({"id":0,"result":{}})");
        receive(R"({"id":1,"result":{"config":)" + config + "}}");
    }
    // A fully opened new thread "t" (thread/start had id 2).
    void open() {
        // The thread request had id 2, so the first turn of an open conversation is request 3,
        // which the replies in later tests rely on.
        openUpTo();
        receive(R"({"id":2,"result":{"thread":{"id":"t"}}})");
    }
};

TEST(CodexClient, HandshakeNumbersRequestsFromZero) {
    Conversation run;
    json first = json::parse(run.client.start());
    EXPECT_EQ(first["id"], 0);
    EXPECT_EQ(first["method"], "initialize");
    EXPECT_EQ(first["params"]["clientInfo"]["version"], "9.9");

    run.receive(R"({"id":0,"result":{}})");
    ASSERT_EQ(run.writes.size(), 2u);
    // The one reply brings out two lines: a notification, which has no id and gets no reply, and
    // the next request with id 1.
    EXPECT_EQ(run.written(0), json::parse(R"({"method":"initialized"})"));
    EXPECT_EQ(run.written(1), json::parse(R"({"id":1,"method":"config/read","params":{"cwd":"/p"}})"));
    EXPECT_TRUE(run.events.empty());

    run.receive(R"({"id":1,"result":{"config":{"mcp_servers":{"zeta":{},"alpha":{}},"model":"gpt-x"}}})");
    ASSERT_EQ(run.writes.size(), 1u);
    json start = run.written(0);
    EXPECT_EQ(start["id"], 2);
    EXPECT_EQ(start["method"], "thread/start");
    // The config names a model, but the request for a new thread leaves it out, while a resumed
    // thread does get it. The server names are expected as "alpha", "zeta", the reverse of their
    // order in the config text.
    EXPECT_FALSE(start["params"].contains("model"));
    EXPECT_EQ(JSONValue(start["params"]),
              CodexLaunch::threadStart("/p", std::nullopt, "RULES", {"alpha", "zeta"}));

    run.receive(R"({"id":2,"result":{"thread":{"id":"t"},"model":"gpt-x"}})");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0], AgentEvent::session("t", "gpt-x", std::nullopt));
    EXPECT_TRUE(run.client.ready());
    // The instructions went out with thread/start, so they are reported under the new thread's id,
    // and only once: the second call finds nothing.
    EXPECT_EQ(run.client.takeDelivered(), (CodexClient::Delivered{"t", "RULES"}));
    EXPECT_EQ(run.client.takeDelivered(), std::nullopt);
}

TEST(CodexClient, ResumeModelComesFromSettingsThenConfigThenCatalogue) {
    struct Case {
        std::optional<std::string> model;
        std::string config;
        std::optional<std::string> defaultModel;
        std::optional<std::string> expected;
    };
    // A config model that is no string counts as missing, so {"model":5} falls through to "dflt".
    // With no source left the request names no model.
    const Case cases[] = {
        {"mine", R"({"model":"cfg"})", "dflt", "mine"},
        {std::nullopt, R"({"model":"cfg"})", "dflt", "cfg"},
        {std::nullopt, R"({"model":5})", "dflt", "dflt"},
        {std::nullopt, "{}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CodexClient::Settings s = baseSettings();
        s.resume = "t-old";
        s.model = c.model;
        s.defaultModel = c.defaultModel;
        Conversation run(s);
        run.openUpTo(c.config);
        json resume = run.written(0);
        EXPECT_EQ(resume["method"], "thread/resume");
        EXPECT_EQ(JSONValue(resume["params"]), CodexLaunch::threadResume("t-old", "/p", c.expected, {}));
    }
}

// A server that pages thread histories would answer "thread/resume" with the whole history and
// warn that this is deprecated: the client asks it to leave the turns out. A server whose
// version is older or unknown gets the request it has always known.
TEST(CodexClient, ResumeLeavesTheTurnsOutOnServersThatPageHistories) {
    struct Case {
        const char* initialize;
        bool excludeTurns;
    };
    // Some raw strings use the delimiter j because their text contains )" itself. 0.166.0 is the
    // lowest version here that gets the member and 0.165.9 still does without it; a name without a
    // version and a reply without userAgent count as old.
    const Case cases[] = {
        {R"j({"userAgent":"korvanta/0.177.3 (Debian 12.0.0; x86_64) xterm (korvanta; 9.9)"})j", true},
        {R"j({"userAgent":"korvanta/0.166.0 (Debian 12.0.0; x86_64)"})j", true},
        {R"({"userAgent":"korvanta/0.165.9"})", false},
        {R"({"userAgent":"stand-in"})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        CodexClient::Settings s = baseSettings();
        s.resume = "t-old";
        Conversation run(s);
        run.client.start();
        run.receive(std::string(R"({"id":0,"result":)") + c.initialize + "}");
        run.receive(R"({"id":1,"result":{"config":{}}})");
        json resume = run.written(0);
        ASSERT_EQ(resume["method"], "thread/resume") << c.initialize;
        // On an older server the member must be missing altogether, not present as false.
        EXPECT_EQ(resume["params"].contains("excludeTurns"), c.excludeTurns) << c.initialize;
        EXPECT_EQ(JSONValue(resume["params"]), CodexLaunch::threadResume("t-old", "/p", std::nullopt, {}, c.excludeTurns))
            << c.initialize;
    }
}

TEST(CodexClient, FailedConfigReadOpensTheThreadWithEmptyConfig) {
    Conversation run;
    run.client.start();
    run.receive(R"({"id":0,"result":{}})");
    // A failed config/read leads to neither a notice nor an end: the client goes on as if the
    // config were empty, with no server names and no model.
    run.receive(R"({"id":1,"error":{"code":1,"message":"nope"}})");
    EXPECT_TRUE(run.events.empty());
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(JSONValue(run.written(0)["params"]), CodexLaunch::threadStart("/p", std::nullopt, "RULES", {}));
}

TEST(CodexClient, ResumeFailureStartsANewThreadAndKeepsTheQueuedTurn) {
    CodexClient::Settings s = baseSettings();
    s.resume = "t-old";
    s.context = "CTX";
    Conversation run(s);
    // No line comes back because no thread is open yet; the turn is kept inside the client until
    // one is.
    EXPECT_EQ(run.client.send("hello", {}), std::nullopt);
    run.openUpTo();
    // Unlike a failed thread/start, a failed thread/resume is no end. The user gets a notice with
    // the server's words, and thread/start goes out under a fresh id, 3, as 2 is used up.
    run.receive(R"({"id":2,"error":{"message":"gone"}})");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0], AgentEvent::notice(std::string(CodexClient::resumeFailed), "gone"));
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0)["method"], "thread/start");
    EXPECT_EQ(run.written(0)["id"], 3);
    run.receive(R"({"id":3,"result":{"thread":{"id":"t-new"}}})");
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0)["method"], "turn/start");
    // The context is meant for a thread that was resumed. This one is new and got its instructions
    // with thread/start, so the turn goes without.
    EXPECT_FALSE(run.written(0)["params"].contains("additionalContext"));
}

TEST(CodexClient, StoredThreadIDThatIsNoPlainTokenIsNeverSent) {
    CodexClient::Settings s = baseSettings();
    s.resume = "../../etc/passwd";
    Conversation run(s);
    // The stored id is judged before a request is built, so no failed round trip is needed: the
    // reply to config/read brings the notice and thread/start together. The notice has no detail,
    // since no server said anything.
    run.openUpTo();
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0], AgentEvent::notice(std::string(CodexClient::resumeFailed), std::nullopt));
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0)["method"], "thread/start");
    EXPECT_EQ(run.writes[0].find("passwd"), std::string::npos);
}

TEST(CodexClient, OnlyTheLastQueuedTurnIsSent) {
    Conversation run;
    // The client holds one waiting turn and the later one replaces it. It leaves with the reply
    // that opens the thread, its text first and then the image by its path.
    run.client.send("first", {});
    run.client.send("second", {"/i.png"});
    run.open();
    ASSERT_EQ(run.events.size(), 1u);
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0)["params"]["input"][0]["text"], "second");
    EXPECT_EQ(run.written(0)["params"]["input"][1]["path"], "/i.png");
}

TEST(CodexClient, InterruptBeforeTheThreadOpensCancelsTheQueuedTurn) {
    Conversation run;
    run.client.send("hello", {});
    // Nothing of the turn has been sent yet, so there is nothing to tell the server. The client
    // drops the waiting turn and ends it by itself once the thread is open, after the session
    // event, so that the host is not left with a turn that never ends.
    EXPECT_EQ(run.client.interrupt(), std::nullopt);
    run.open();
    EXPECT_TRUE(run.writes.empty());
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_TRUE(run.events[0].as<AgentEvent::Session>());
    TurnResult interrupted;
    interrupted.subtype = "interrupted";
    interrupted.terminalReason = "interrupted";
    EXPECT_EQ(run.events[1], AgentEvent::turnEnded(interrupted));
    EXPECT_FALSE(run.client.turnOpen());
}

TEST(CodexClient, InterruptWaitsForTheTurnIDFromTheReply) {
    Conversation run;
    run.open();
    EXPECT_EQ(run.client.interrupt(), std::nullopt) << "no turn open";
    ASSERT_TRUE(run.client.send("go", {}));
    // turn/interrupt needs the turn's id, and here that comes with the reply to request 3. Both
    // calls are remembered as one wish, so one line with id 4 goes out on the reply, and the later
    // turn/started does not send it again.
    EXPECT_EQ(run.client.interrupt(), std::nullopt);
    EXPECT_EQ(run.client.interrupt(), std::nullopt);
    run.receive(R"({"id":3,"result":{"turn":{"id":"u"}}})");
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0), json::parse(R"({"id":4,"method":"turn/interrupt","params":{"threadId":"t","turnId":"u"}})"));
    run.receive(R"({"method":"turn/started","params":{"turn":{"id":"u"}}})");
    EXPECT_TRUE(run.writes.empty());
    // With both ids known, an interrupt goes out at once.
    auto again = run.client.interrupt();
    ASSERT_TRUE(again);
    EXPECT_EQ(json::parse(*again)["id"], 5);
}

TEST(CodexClient, ContextGoesWithTheFirstTurnOfAResumedThread) {
    CodexClient::Settings s = baseSettings();
    s.resume = "t-old";
    s.context = "CTX";
    Conversation run(s);
    run.openUpTo();
    run.receive(R"({"id":2,"result":{"thread":{"id":"t-old"}}})");
    EXPECT_EQ(run.client.takeDelivered(), std::nullopt) << "a resumed thread got nothing yet";
    auto first = run.client.send("one", {});
    ASSERT_TRUE(first);
    // The context goes out with the first turn only; the second leaves it out although the first
    // has not been answered yet, so a quick second turn does not repeat it.
    EXPECT_EQ(json::parse(*first)["params"]["additionalContext"]["korvanta-skill"]["value"], "CTX");
    auto second = run.client.send("two", {});
    EXPECT_FALSE(json::parse(*second)["params"].contains("additionalContext"));
    // Request 3 is the turn that carried the context. Only its reply shows that the server took
    // it, and so only now is it reported as delivered.
    run.receive(R"({"id":3,"result":{"turn":{"id":"u1"}}})");
    EXPECT_EQ(run.client.takeDelivered(), (CodexClient::Delivered{"t-old", "CTX"}));
    EXPECT_EQ(run.client.takeDelivered(), std::nullopt);
}

TEST(CodexClient, RefusedTurnWithContextDeliversNothing) {
    CodexClient::Settings s = baseSettings();
    s.resume = "t-old";
    s.context = "CTX";
    Conversation run(s);
    run.openUpTo();
    run.receive(R"({"id":2,"result":{"thread":{"id":"t-old"}}})");
    run.client.send("one", {});
    // The error answers one turn, not the conversation: the turn ends with the server's words, the
    // client stays usable, and the context is not reported as delivered.
    run.receive(R"({"id":3,"error":{"message":"busy"}})");
    ASSERT_EQ(run.events.size(), 1u);
    TurnResult refused;
    refused.subtype = "error";
    refused.isError = true;
    refused.text = "busy";
    EXPECT_EQ(run.events[0], AgentEvent::turnEnded(refused));
    EXPECT_EQ(run.client.takeDelivered(), std::nullopt);
    EXPECT_FALSE(run.client.turnOpen());
    EXPECT_FALSE(run.client.failed());
    EXPECT_TRUE(run.client.send("again", {})) << "the conversation stays usable";
}

TEST(CodexClient, InitializeErrorFailsTheConversation) {
    Conversation run;
    run.client.start();
    run.client.send("queued", {});
    // The error has no message, so the texts are empty rather than missing. The waiting turn is
    // ended right after the notice, since a failed client will not send it, and later turns are
    // refused too.
    run.receive(R"({"id":0,"error":{"code":-1}})");
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0], AgentEvent::notice(std::string(CodexClient::couldNotStart), ""));
    TurnResult failed;
    failed.subtype = "error";
    failed.isError = true;
    failed.text = "";
    EXPECT_EQ(run.events[1], AgentEvent::turnEnded(failed));
    EXPECT_TRUE(run.client.failed());
    EXPECT_TRUE(run.writes.empty());
    EXPECT_EQ(run.client.send("later", {}), std::nullopt);
}

TEST(CodexClient, ThreadReplyWithoutThreadFails) {
    Conversation run;
    run.client.send("queued", {});
    run.openUpTo();
    // A thread id that is a number cannot be used. With no error from the server to quote, the
    // turn's result carries the same words as the notice.
    run.receive(R"({"id":2,"result":{"thread":{"id":5}}})");
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0], AgentEvent::notice(std::string(CodexClient::noThread), std::nullopt));
    EXPECT_EQ(run.events[1].as<AgentEvent::TurnEnded>()->result.text, std::string(CodexClient::noThread));
    EXPECT_TRUE(run.client.failed());
    EXPECT_TRUE(run.writes.empty());
}

TEST(CodexClient, ThreadStartErrorFailsWithTheMessage) {
    Conversation run;
    run.openUpTo();
    run.receive(R"({"id":2,"error":{"message":"sandbox refused"}})");
    ASSERT_EQ(run.events.size(), 1u) << "no turn was open";
    EXPECT_EQ(run.events[0], AgentEvent::notice(std::string(CodexClient::couldNotStart), "sandbox refused"));
    EXPECT_TRUE(run.client.failed());
}

TEST(CodexClient, UnusableLinesAreIgnored) {
    Conversation run;
    run.client.start();
    // Request 0 is still open, so a loose reading of "0", 0.5 or the cut line as its reply would
    // move the handshake on and show up in writes. Others name an unknown request, have no id or
    // have an unusable method. The last nests 100000 brackets, which must not exhaust the stack.
    for (const std::string& line : std::vector<std::string>{"plain text", "", "[1,2]", "42", R"({"id":"0","result":{}})", R"({"id":0.5,"result":{}})",
                             R"({"id":7,"result":{}})", R"({"result":{}})", R"({"id":true,"method":"x","params":{}})",
                             R"({"method":7})", "{\"id\":0,\"result\":{}", "{\"a\":" + std::string(100000, '[')}) {
        run.receive(line);
        EXPECT_TRUE(run.events.empty()) << line;
        EXPECT_TRUE(run.writes.empty()) << line;
    }
    run.receive(R"({"id":0.0,"result":{}})" "\n");
    EXPECT_EQ(run.writes.size(), 2u) << "a whole double names the request";
    // An answered request is forgotten, so a repeated reply cannot send initialized and
    // config/read a second time.
    run.receive(R"({"id":0,"result":{}})");
    EXPECT_TRUE(run.writes.empty()) << "already answered";
}

TEST(CodexClient, StreamedMessages) {
    Conversation run;
    run.open();
    // A delta may be the first sign of a message: with no item/started before it, it opens the
    // message and its text block itself. Once the message is open, a further delta gives just its
    // text event, even when it is empty.
    run.receive(R"({"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":"a"}})");
    EXPECT_EQ(run.events, (std::vector<AgentEvent>{AgentEvent::messageStart("m1"),
                                                   AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
                                                   AgentEvent::textDelta(0, "a")}));
    run.receive(R"({"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":""}})");
    EXPECT_EQ(run.events, (std::vector<AgentEvent>{AgentEvent::textDelta(0, "")}));
    // One message streams at a time. A delta for m2 first closes the block of m1, and the new
    // message counts its blocks from 0 again.
    run.receive(R"({"method":"item/agentMessage/delta","params":{"itemId":"m2","delta":"b"}})");
    EXPECT_EQ(run.events, (std::vector<AgentEvent>{AgentEvent::blockStop(0), AgentEvent::messageStart("m2"),
                                                   AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
                                                   AgentEvent::textDelta(0, "b")}));
    // A start for the message that is already streaming begins it anew: its block is closed and
    // the same message opens again, empty.
    run.receive(R"({"method":"item/started","params":{"item":{"id":"m2","type":"agentMessage"}}})");
    EXPECT_EQ(run.events, (std::vector<AgentEvent>{AgentEvent::blockStop(0), AgentEvent::messageStart("m2"),
                                                   AgentEvent::blockStart(0, AgentEvent::BlockKind::text())}));
    // m1 was closed when m2 began, so its completion gives the whole message and leaves the block
    // of m2 open; the turn's end closes that one below.
    run.receive(R"({"method":"item/completed","params":{"item":{"id":"m1","type":"agentMessage","text":"old"}}})");
    ASSERT_EQ(run.events.size(), 1u) << "m1 no longer streams";
    run.receive(R"({"method":"item/agentMessage/delta","params":{"itemId":"m2","delta":5}})");
    EXPECT_TRUE(run.events.empty());
    // Without a status the turn counts as "completed", and the open block is closed before the
    // turn is reported as ended.
    run.receive(R"({"method":"turn/completed","params":{}})");
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0], AgentEvent::blockStop(0));
    TurnResult completed;
    completed.subtype = "completed";
    EXPECT_EQ(run.events[1], AgentEvent::turnEnded(completed));
}

TEST(CodexClient, ToolItemsShowTheCallAtTheStartAndTheResultAtCompletion) {
    Conversation run;
    run.open();
    run.receive(R"({"method":"item/started","params":{"item":{"id":"w","type":"webSearch","query":"q"}}})");
    ASSERT_EQ(run.events.size(), 1u);
    run.receive(R"({"method":"item/started","params":{"item":{"id":"w","type":"webSearch","query":"q"}}})");
    EXPECT_TRUE(run.events.empty()) << "already open";
    run.receive(R"({"method":"item/completed","params":{"item":{"id":"w","type":"webSearch","query":"q"}}})");
    // A web search shows its call again at completion, so two messages come. A command does not:
    // its call was shown at the start and only the result follows, under the item's id with
    // "/result" added.
    ASSERT_EQ(run.events.size(), 2u) << "a web search shows everything at completion";
    EXPECT_EQ(run.events[0].as<AgentEvent::Message>()->message.role, AgentMessage::Role::assistant);

    run.receive(R"({"method":"item/started","params":{"item":{"id":"c","type":"commandExecution","command":"ls"}}})");
    ASSERT_EQ(run.events.size(), 1u);
    run.receive(R"({"method":"item/completed","params":{"item":{"id":"c","type":"commandExecution","command":"ls","aggregatedOutput":"x"}}})");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].as<AgentEvent::Message>()->message.uuid, "c/result");

    // Completed without having started: both messages.
    run.receive(R"({"method":"item/completed","params":{"item":{"id":"c2","type":"commandExecution","command":"ls"}}})");
    EXPECT_EQ(run.events.size(), 2u);
    // No message comes from a user message, reasoning, an item that is no object or an item
    // without an id.
    for (const char* ignored : {R"({"method":"item/started","params":{"item":{"id":"u","type":"userMessage","content":[{"type":"text","text":"x"}]}}})",
                                R"({"method":"item/completed","params":{"item":{"id":"r","type":"reasoning"}}})",
                                R"({"method":"item/started","params":{"item":"x"}})",
                                R"({"method":"item/started","params":{"item":{"type":"commandExecution"}}})"}) {
        run.receive(ignored);
        EXPECT_TRUE(run.events.empty()) << ignored;
    }
}

TEST(CodexClient, TurnEndClosesOpenTools) {
    struct Case {
        const char* status;
        const char* content;
        bool isError;
    };
    // Tools that are still open get a result when the turn ends. That result is an error unless
    // the turn completed, but the turn itself is an error only when it failed: an interrupted turn
    // marks its tools as errors and not itself.
    const Case cases[] = {{"interrupted", "Interrupted", true}, {"completed", "", false}, {"failed", "", true}};
    for (const auto& c : cases) {
        Conversation run;
        run.open();
        run.client.send("go", {});
        run.receive(R"({"method":"item/started","params":{"item":{"id":"a","type":"imageView","path":"/a"}}})");
        run.receive(R"({"method":"item/started","params":{"item":{"id":"b","type":"commandExecution","command":"x"}}})");
        // The duration 12.9 is cut to 12, not rounded, and the error's message becomes the
        // result's text whatever the status.
        run.receive(std::string(R"({"method":"turn/completed","params":{"turn":{"status":")") + c.status +
                    R"(","durationMs":12.9,"error":{"message":"E"}}}})");
        ASSERT_EQ(run.events.size(), 3u) << c.status;
        for (int i = 0; i < 2; ++i) {
            std::string id = i == 0 ? "a" : "b";
            EXPECT_EQ(run.events[i], AgentEvent::message(AgentMessage{id + "/result", AgentMessage::Role::user,
                                                                      {AgentBlock::toolResult(id, c.content, c.isError)},
                                                                      std::nullopt, std::nullopt}));
        }
        const TurnResult& result = run.events[2].as<AgentEvent::TurnEnded>()->result;
        EXPECT_EQ(result.subtype, c.status);
        EXPECT_EQ(result.isError, std::string(c.status) == "failed");
        EXPECT_EQ(result.wasInterrupted(), std::string(c.status) == "interrupted");
        EXPECT_EQ(result.durationMs, 12);
        EXPECT_EQ(result.text, "E");
        EXPECT_FALSE(run.client.turnOpen());
        // Closed tools stay closed: a late completion shows both halves again only as a new item would.
        run.receive(R"({"method":"turn/completed","params":{}})");
        ASSERT_EQ(run.events.size(), 1u);
    }
}

TEST(CodexClient, TokenUsageCountsOnlyTheCurrentTurn) {
    Conversation run;
    run.open();
    auto report = [](const char* turn, int input, int total) {
        return std::string(R"({"method":"thread/tokenUsage/updated","params":{"turnId":")") + turn +
               R"(","tokenUsage":{"last":{"inputTokens":)" + std::to_string(input) + R"(,"totalTokens":)" +
               std::to_string(total) + R"(},"modelContextWindow":1000}}})";
    };
    run.client.send("go", {});
    run.receive(report("u", 1, 1)); // before the turn's id is known
    run.receive(R"({"method":"turn/started","params":{"turn":{"id":"u"}}})");
    // The reports with the turn's id add up to 100 + 50 = 150 input and 120 + 60 = 180 total
    // tokens. The one before the id was known and the one for "other" add nothing.
    run.receive(report("u", 100, 120));
    run.receive(report("other", 7, 7));
    run.receive(report("u", 50, 60));
    // Neither of these reports adds tokens: the first has no "last", and in the second "9" is a
    // string and 1e300 is out of range, so both count as 0. The second still replaces the context
    // size, which ends at 0 because it has no totalTokens.
    run.receive(R"({"method":"thread/tokenUsage/updated","params":{"turnId":"u","tokenUsage":{"total":{}}}})");
    run.receive(R"({"method":"thread/tokenUsage/updated","params":{"turnId":"u","tokenUsage":{"last":{"inputTokens":"9","outputTokens":1e300}}}})");
    run.receive(R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})");
    const TurnResult& first = run.events.back().as<AgentEvent::TurnEnded>()->result;
    ASSERT_TRUE(first.tokens);
    EXPECT_EQ(*first.tokens, (TokenUsage{150, 0, 0, 0, 180}));
    EXPECT_EQ(first.contextTokens, 0) << "the last report moves the context size";
    EXPECT_EQ(first.contextWindow, 1000);

    run.client.send("again", {});
    // The new turn's id is not known yet, so the tokens are not counted for it, but the context
    // size moves to 33: it belongs to the thread, not to a turn.
    run.receive(report("u", 5, 33)); // the old turn's id was cleared
    run.receive(R"({"method":"turn/completed","params":{}})");
    const TurnResult& second = run.events.back().as<AgentEvent::TurnEnded>()->result;
    EXPECT_FALSE(second.tokens);
    EXPECT_EQ(second.contextTokens, 33);
    EXPECT_EQ(second.contextWindow, 1000);
}

TEST(CodexClient, CommandApprovalIsUnwrapped) {
    Conversation run;
    run.open();
    // The shell wrapper is taken off, so that the policy judges the command itself. The request id
    // is kept as JSON text, "r1" with its quotes and 3 without, which lets an answer repeat it as
    // the type it had.
    run.receive(R"({"id":"r1","method":"item/commandExecution/requestApproval","params":{"itemId":"c","command":"bash -lc 'korvanta render x'"}})");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0], AgentEvent::permission(PermissionRequest{
                                 "\"r1\"", "Bash", JSONValue::Object{{"command", "korvanta render x"}}, std::nullopt,
                                 std::nullopt, "c"}));
    // The server numbers its requests by itself, so 3 does not clash with the client's own ids;
    // the method is what marks a request. A missing command becomes an empty one.
    run.receive(R"({"id":3,"method":"item/commandExecution/requestApproval","params":{}})");
    EXPECT_EQ(run.events[0], AgentEvent::permission(PermissionRequest{
                                 "3", "Bash", JSONValue::Object{{"command", ""}}, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(run.writes.empty()) << "the host answers permissions";
}

TEST(CodexClient, FileChangeApprovals) {
    Conversation run;
    run.open();
    // The approval names only an item, so the paths come from its item/started, which must have
    // been received before.
    run.receive(R"({"method":"item/started","params":{"item":{"id":"one","type":"fileChange","changes":[{"path":"/p/.korvanta/a","kind":{"type":"add"}}]}}})");
    run.receive(R"({"method":"item/started","params":{"item":{"id":"two","type":"fileChange","changes":[{"path":"/a","kind":{"type":"add"}},{"path":"/b","kind":{"type":"update"}}]}}})");

    run.receive(R"({"id":1,"method":"item/fileChange/requestApproval","params":{"itemId":"one","threadId":"t","turnId":"u","reason":"why"}})");
    EXPECT_EQ(run.events.at(0), AgentEvent::permission(PermissionRequest{
                                    "1", "Write", JSONValue::Object{{"file_path", "/p/.korvanta/a"}}, "why",
                                    std::nullopt, "one"}));
    // Several changes give "Edit" with a list of paths, where a single added file gave "Write"
    // with its file_path. An item that was never announced gives an empty list, and the policy
    // asks for that.
    run.receive(R"({"id":2,"method":"item/fileChange/requestApproval","params":{"itemId":"two"}})");
    EXPECT_EQ(run.events.at(0).as<AgentEvent::Permission>()->request.toolName, "Edit");
    EXPECT_EQ(run.events.at(0).as<AgentEvent::Permission>()->request.input,
              JSONValue(JSONValue::Object{{"paths", JSONValue::Array{"/a", "/b"}}}));
    run.receive(R"({"id":3,"method":"item/fileChange/requestApproval","params":{"itemId":"never-seen"}})");
    EXPECT_EQ(run.events.at(0).as<AgentEvent::Permission>()->request.input,
              JSONValue(JSONValue::Object{{"paths", JSONValue::Array{}}}));
}

TEST(CodexClient, FileChangeApprovalWithMoreThanItsPathsIsPutToTheUser) {
    Conversation run;
    run.open();
    run.receive(R"({"method":"item/started","params":{"item":{"id":"one","type":"fileChange","changes":[{"path":"/p/.korvanta/a","kind":{"type":"add"}}]}}})");

    // A null member grants nothing and changes nothing.
    run.receive(R"({"id":1,"method":"item/fileChange/requestApproval","params":{"itemId":"one","grantRoot":null}})");
    const PermissionRequest& plain = run.events.at(0).as<AgentEvent::Permission>()->request;
    EXPECT_EQ(plain.toolName, "Write");
    EXPECT_FALSE(plain.alwaysAsk);

    // The request's own paths and file_path name other files than the item and must not be judged
    // in its place. With members that may widen it, the single added file is no longer "Write" but
    // "Edit" with a list, and grantRoot is shown beside it.
    run.receive(R"({"id":2,"method":"item/fileChange/requestApproval","params":{"itemId":"one","grantRoot":"/","paths":["/p/.korvanta/x"],"file_path":"/p/.korvanta/y"}})");
    const PermissionRequest& wide = run.events.at(0).as<AgentEvent::Permission>()->request;
    EXPECT_TRUE(wide.alwaysAsk);
    EXPECT_EQ(wide.toolName, "Edit");
    // The judged paths stay those of the item; the extra members are shown, never merged over them.
    EXPECT_EQ(wide.input, JSONValue(JSONValue::Object{{"paths", JSONValue::Array{"/p/.korvanta/a"}}, {"grantRoot", "/"}}));
    EXPECT_FALSE(wide.input["file_path"]);
}

TEST(CodexClient, WideFileChangeApprovalIsNeverAllowedWithoutTheUser) {
    test::TempDir root;
    std::filesystem::create_directories(root / ".korvanta");
    const std::string file = (root / ".korvanta" / "notes.md").string();
    Conversation run;
    run.open();
    run.receive(R"({"method":"item/started","params":{"item":{"id":"one","type":"fileChange","changes":[{"path":")" + file +
                R"(","kind":{"type":"add"}}]}}})");
    run.receive(R"({"id":1,"method":"item/fileChange/requestApproval","params":{"itemId":"one","reason":"notes"}})");
    // Both requests are copied, because the next receive empties events.
    PermissionRequest plain = run.events.at(0).as<AgentEvent::Permission>()->request;
    run.receive(R"({"id":2,"method":"item/fileChange/requestApproval","params":{"itemId":"one","grantRoot":"/"}})");
    PermissionRequest wide = run.events.at(0).as<AgentEvent::Permission>()->request;

    using Decision = PermissionPolicy::Decision;
    PermissionPolicy standard(PermissionMode::default_, {root.path().string()}, "");
    EXPECT_EQ(standard.decide(plain), Decision::allow) << "a write inside the state folder";
    for (PermissionMode mode : {PermissionMode::auto_, PermissionMode::default_, PermissionMode::manual}) {
        EXPECT_EQ(PermissionPolicy(mode, {root.path().string()}, "").decide(wide), Decision::ask);
    }
}

// Every change of a file-change item is judged, the file a move writes included; a change that
// names no file asks. apply_patch's "Move to" writes the new file and removes the old one.
TEST(CodexClient, FileChangeApprovalJudgesEveryChangeAndEveryMoveTarget) {
    test::TempDir root;
    std::filesystem::create_directories(root / ".korvanta/sets");
    const std::string state = (root / ".korvanta").string();
    const std::string outside = (root / "src/main.c").string();
    using Decision = PermissionPolicy::Decision;
    PermissionPolicy policy(PermissionMode::default_, {root.path().string()}, "");
    struct Case {
        const char* name;
        std::string changes;
        JSONValue paths;  // null: a single change judged by its file_path
        Decision expected;
    };
    // Paths are listed in the order of the changes, each followed by the target of its move: a.md,
    // then the file outside. One path outside is enough to ask, on either side of a move. A change
    // without a usable path keeps its place as null, and neither that nor an empty list passes as
    // "all inside".
    const Case cases[] = {
        {"one edit inside", R"([{"path":")" + state + R"(/a.md","kind":{"type":"update"}}])", JSONValue(), Decision::allow},
        {"a move out of the state folder",
         R"([{"path":")" + state + R"(/a.md","kind":{"type":"update","move_path":")" + outside + R"("}}])",
         JSONValue::Array{state + "/a.md", outside}, Decision::ask},
        {"a move within the state folder",
         R"([{"path":")" + state + R"(/a.md","kind":{"type":"update","move_path":")" + state + R"(/b.md"}}])",
         JSONValue::Array{state + "/a.md", state + "/b.md"}, Decision::allow},
        {"a move into the state folder",
         R"([{"path":")" + outside + R"(","kind":{"type":"update","move_path":")" + state + R"(/b.md"}}])",
         JSONValue::Array{outside, state + "/b.md"}, Decision::ask},
        {"two changes inside",
         R"([{"path":")" + state + R"(/a.md","kind":{"type":"add"}},{"path":")" + state + R"(/b.md","kind":{"type":"delete"}}])",
         JSONValue::Array{state + "/a.md", state + "/b.md"}, Decision::allow},
        {"the second change outside",
         R"([{"path":")" + state + R"(/a.md","kind":{"type":"add"}},{"path":")" + outside + R"(","kind":{"type":"update"}}])",
         JSONValue::Array{state + "/a.md", outside}, Decision::ask},
        {"a change without a path",
         R"([{"kind":{"type":"delete"}},{"path":")" + state + R"(/a.md","kind":{"type":"add"}}])",
         JSONValue::Array{nullptr, state + "/a.md"}, Decision::ask},
        {"a lone change without a path", R"([{"path":7,"kind":{"type":"add"}}])", JSONValue::Array{nullptr},
         Decision::ask},
        {"no changes", "[]", JSONValue::Array{}, Decision::ask},
    };
    for (const auto& c : cases) {
        Conversation run;
        run.open();
        run.receive(R"({"method":"item/started","params":{"item":{"id":"f","type":"fileChange","changes":)" + c.changes +
                    "}}}");
        run.receive(R"({"id":9,"method":"item/fileChange/requestApproval","params":{"itemId":"f"}})");
        ASSERT_EQ(run.events.size(), 1u) << c.name;
        const PermissionRequest& request = run.events[0].as<AgentEvent::Permission>()->request;
        if (!c.paths.isNull()) {
            EXPECT_EQ(request.toolName, "Edit") << c.name;
            EXPECT_EQ(request.input, JSONValue(JSONValue::Object{{"paths", c.paths}})) << c.name;
        }
        EXPECT_EQ(policy.decide(request), c.expected) << c.name;
    }
}

// Codex's approvals as its 0.177 app server sent them (its recordings by scripts/record-agents,
// every member it gave each request: the time the request began, a command's environment): a
// file change into the project's state folder, then a read-only command in the project.
TEST(CodexClient, Codex0177ApprovalsAreJudgedByWhatTheyAskFor) {
    test::TempDir root;
    std::filesystem::create_directories(root / ".korvanta");
    const std::string project = root.path().string();
    using Decision = PermissionPolicy::Decision;

    const auto change =
        test::recordedItemLines("file-change-into-the-state-folder-is-allowed", "fileChange", project, "t", "u");
    ASSERT_EQ(change.size(), 4u) << "started, approval, resolved, completed";
    Conversation run;
    run.open();
    run.receive(change[0]);
    run.receive(change[1]);
    ASSERT_EQ(run.events.size(), 1u);
    const PermissionRequest write = run.events[0].as<AgentEvent::Permission>()->request;
    EXPECT_EQ(write, (PermissionRequest{"0", "Write", JSONValue::Object{{"file_path", project + "/.korvanta/idea.md"}},
                                        std::nullopt, std::nullopt, "call_1"}));
    EXPECT_FALSE(write.alwaysAsk) << "the time a request began changes nothing it allows";
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {project}, "").decide(write), Decision::allow);
    EXPECT_EQ(PermissionPolicy(PermissionMode::manual, {project}, "").decide(write), Decision::ask);
    // Judging by tool name and input alone gives the same decision as judging the whole request,
    // as nothing else in it demands asking.
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {project}, "").decide(write.toolName, write.input),
              Decision::allow);
    run.receive(change[2]);
    run.receive(change[3]);
    EXPECT_TRUE(std::none_of(run.events.begin(), run.events.end(),
                             [](const AgentEvent& event) { return event.as<AgentEvent::Permission>() != nullptr; }));

    const auto command =
        test::recordedItemLines("command-in-the-project-is-allowed", "commandExecution", project, "t", "u");
    ASSERT_EQ(command.size(), 4u) << "started, approval, resolved, completed";
    // The recording must really name an environment, or the check of alwaysAsk below would prove
    // nothing.
    ASSERT_NE(command[1].find(R"("environmentId":"local")"), std::string::npos) << command[1];
    Conversation again;
    again.open();
    again.receive(command[0]);
    again.receive(command[1]);
    ASSERT_EQ(again.events.size(), 1u);
    const PermissionRequest bash = again.events[0].as<AgentEvent::Permission>()->request;
    EXPECT_EQ(bash.toolName, "Bash");
    EXPECT_EQ(bash.input, JSONValue(JSONValue::Object{{"command", "ls -a"}, {"cwd", project}}));
    EXPECT_FALSE(bash.alwaysAsk) << "its environment, this computer, widens nothing";
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {project}, "").decide(bash), Decision::allow);
}

// The members of an approval request by what the app server's schema says of them: the ones that
// only identify or describe the request change nothing; the ones that would let the approval do
// more than what is judged, and any the client does not know, put the request to the user in
// every mode.
TEST(CodexClient, ApprovalMembersAreReadByTheSchema) {
    test::TempDir root;
    std::filesystem::create_directories(root / ".korvanta");
    const std::string project = root.path().string();
    struct Case {
        std::string method;
        std::string members;
        bool alwaysAsk;
    };
    const std::string command = "item/commandExecution/requestApproval";
    const std::string change = "item/fileChange/requestApproval";
    // A member set to null counts as missing, even one the client does not know; an unknown member
    // with a value asks. Proposed rules, offered decisions and skill data only describe. "kind"
    // and "environmentId" go by their value: "command" and "local" are plain, while "writeStdin",
    // "remote-1", an empty string and even a list holding "local" put the request to the user.
    const Case cases[] = {
        {change, R"("startedAtMs":1767312004517)", false},
        {change, R"("reason":"notes","grantRoot":null,"frobnicate":null)", false},
        {change, R"("grantRoot":"/")", true},
        {change, R"("frobnicate":true)", true},
        {command, R"("startedAtMs":1,"approvalId":"a","commandActions":[],"proposedExecpolicyAmendment":["ls"],)"
                  R"("proposedNetworkPolicyAmendments":[{"host":"h","action":"allow"}],"availableDecisions":["accept"],)"
                  R"("skillMetadata":{"name":"x"},"additionalPermissions":null,"networkApprovalContext":null)",
         false},
        {command, R"("kind":"command")", false},
        {command, R"("kind":"writeStdin")", true},
        {command, R"("additionalPermissions":{"fileSystem":{"write":["/"]}})", true},
        {command, R"("networkApprovalContext":{"host":"evil.example","protocol":"https"})", true},
        {command, R"("environmentId":"local")", false},
        {command, R"("environmentId":null)", false},
        {command, R"("environmentId":"remote-1")", true},
        {command, R"("environmentId":"")", true},
        {command, R"("environmentId":["local"])", true},
        {command, R"("frobnicate":1)", true},
    };
    for (const auto& c : cases) {
        Conversation run;
        run.open();
        // The item is announced in every case, though only the file change requests take a path
        // from it.
        run.receive(R"({"method":"item/started","params":{"item":{"id":"i","type":"fileChange","changes":[{"path":")" +
                    project + R"(/.korvanta/a.md","kind":{"type":"add"}}]}}})");
        // These members end in a comma, so `members` must not be empty, or the line built below is
        // no JSON.
        const std::string judged = c.method == command ? R"("command":"ls","cwd":")" + project + R"(",)" : "";
        run.receive(R"({"id":7,"method":")" + c.method + R"(","params":{"threadId":"t","turnId":"u","itemId":"i",)" +
                    judged + c.members + "}}");
        ASSERT_EQ(run.events.size(), 1u) << c.members;
        const PermissionRequest& request = run.events[0].as<AgentEvent::Permission>()->request;
        EXPECT_EQ(request.alwaysAsk, c.alwaysAsk) << c.method << " " << c.members;
        for (PermissionMode mode : {PermissionMode::auto_, PermissionMode::default_, PermissionMode::manual}) {
            // What is judged, ls in the project or a file added in the state folder, is allowed in
            // the modes auto_ and default_. An ask there can come only from alwaysAsk, while
            // manual asks anyway.
            const auto expected = mode == PermissionMode::manual || c.alwaysAsk ? PermissionPolicy::Decision::ask
                                                                                : PermissionPolicy::Decision::allow;
            EXPECT_EQ(PermissionPolicy(mode, {project}, "").decide(request), expected)
                << rawValue(mode) << " " << c.members;
        }
    }
}

// The folder a command runs in travels with it, so that the policy judges the command there.
TEST(CodexClient, CommandApprovalCarriesItsFolder) {
    Conversation run;
    run.open();
    // By itself "cat id_rsa" does not tell which file is read; with its folder it is one in
    // /home/u/.ssh.
    run.receive(R"({"id":1,"method":"item/commandExecution/requestApproval","params":{"itemId":"c","command":"bash -lc 'cat id_rsa'","cwd":"/home/u/.ssh"}})");
    EXPECT_EQ(run.events.at(0).as<AgentEvent::Permission>()->request.input,
              JSONValue(JSONValue::Object{{"command", "cat id_rsa"}, {"cwd", "/home/u/.ssh"}}));
    run.receive(R"({"id":2,"method":"item/commandExecution/requestApproval","params":{"itemId":"c","command":"ls","cwd":null}})");
    EXPECT_EQ(run.events.at(0).as<AgentEvent::Permission>()->request.input,
              JSONValue(JSONValue::Object{{"command", "ls"}}));
    // A folder that is no string is passed on as it is, not dropped. Dropped, it would leave a
    // bare ls that looks harmless; with the 7 the policy asks. The null above is left out, as it
    // names no folder.
    run.receive(R"({"id":3,"method":"item/commandExecution/requestApproval","params":{"itemId":"c","command":"ls","cwd":7}})");
    const PermissionRequest& odd = run.events.at(0).as<AgentEvent::Permission>()->request;
    EXPECT_EQ(odd.input, JSONValue(JSONValue::Object{{"command", "ls"}, {"cwd", 7}}));
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {"/p"}, "").decide(odd), PermissionPolicy::Decision::ask);
}

TEST(CodexClient, UserInputQuestions) {
    Conversation run;
    run.open();
    // Options without a label or with an empty one are left out, and a description that is no
    // string becomes empty. isOther counts only as the value true, so "yes" gives false.
    run.receive(R"({"id":5,"method":"item/tool/requestUserInput","params":{"itemId":"i","questions":[{"id":"a","question":"One?","header":"H","isOther":true,"options":[{"label":"x","description":"dx"},{"label":""},{"description":"no label"},{"label":"y","description":3}]},{"id":"b","question":"Two?","isOther":"yes"}]}})");
    ASSERT_EQ(run.events.size(), 1u);
    const QuestionRequest& request = run.events[0].as<AgentEvent::Question>()->request;
    EXPECT_EQ(request.requestID, "5");
    EXPECT_EQ(request.toolUseID, "i");
    ASSERT_EQ(request.questions.size(), 2u);
    EXPECT_EQ(request.questions[0], (QuestionRequest::Question{"One?", "H", {{"x", "dx"}, {"y", ""}}, false, true}));
    EXPECT_EQ(request.questions[1], (QuestionRequest::Question{"Two?", "", {}, false, false}));
    EXPECT_TRUE(request.input["questions"]);

    // Declining still writes a reply, with no answers in it, under the id of the request.
    json declined = json::parse(run.client.answer(request, std::nullopt));
    EXPECT_EQ(declined, json::parse(R"({"id":5,"result":{"answers":{}}})"));
    // A Question holds no id, yet the reply puts the answers under "a" and "b": they are matched
    // by position, so the host must give them in the order of the questions. A chosen label and a
    // free text look the same in the reply.
    json answered = json::parse(run.client.answer(request, std::vector{QuestionRequest::Answer::text("x"),
                                                                       QuestionRequest::Answer::text("mine")}));
    EXPECT_EQ(answered["result"]["answers"], json::parse(R"({"a":{"answers":["x"]},"b":{"answers":["mine"]}})"));

    // One unusable question makes the whole request unsupported, here through a missing id, an
    // empty text or an entry that is no object; the good question beside it is not asked alone. An
    // empty or missing list does the same.
    for (const char* bad : {R"({"questions":[{"id":"a","question":"Q"},{"question":"no id"}]})",
                            R"({"questions":[{"id":"a","question":""}]})", R"({"questions":[]})",
                            R"({"questions":[{"id":"a","question":"Q"},3]})", R"({})"}) {
        run.receive(std::string(R"({"id":6,"method":"item/tool/requestUserInput","params":)") + bad + "}");
        ASSERT_EQ(run.events.size(), 1u) << bad;
        EXPECT_EQ(run.events[0], AgentEvent::unsupportedRequest("6", "item/tool/requestUserInput")) << bad;
    }
}

TEST(CodexClient, DynamicToolCalls) {
    Conversation run;
    run.open();
    const std::string args = R"("arguments":{"questions":[{"question":"Colour?","options":[{"label":"Warm"},{"label":"Cool"}]}]})";

    // A call to an unknown tool is answered by the client itself with success false, so the host
    // gets no event for it.
    run.receive(R"({"id":1,"method":"item/tool/call","params":{"tool":"Other",)" + args + "}}");
    EXPECT_TRUE(run.events.empty());
    ASSERT_EQ(run.writes.size(), 1u);
    EXPECT_EQ(run.written(0), json::parse(R"({"id":1,"result":{"success":false,"contentItems":[{"type":"inputText","text":"There is no tool named Other."}]}})"));

    // The mere presence of a namespace makes it another tool, even when the namespace is empty.
    run.receive(R"({"id":2,"method":"item/tool/call","params":{"tool":"AskUserQuestion","namespace":"",)" + args + "}}");
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(run.written(0)["result"]["contentItems"][0]["text"], "There is no tool named AskUserQuestion.");

    // An empty label refuses the whole call here, and the reply says what is needed, whereas
    // requestUserInput just leaves the option out.
    run.receive(R"({"id":3,"method":"item/tool/call","params":{"tool":"AskUserQuestion","arguments":{"questions":[{"question":"Q","options":[{"label":""}]}]}}})");
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(run.written(0)["result"]["contentItems"][0]["text"], "Each question needs its text, and each option a label.");

    run.receive(R"({"id":4,"method":"item/tool/call","params":{"tool":"AskUserQuestion","callId":"k",)" + args + "}}");
    EXPECT_TRUE(run.writes.empty());
    ASSERT_EQ(run.events.size(), 1u);
    QuestionRequest request = run.events[0].as<AgentEvent::Question>()->request;
    EXPECT_EQ(request.toolUseID, "k");
    // The client remembers that request 4 was a tool call, so the answer takes the form of a tool
    // result, with success false and a text, and not the answers object of requestUserInput.
    json declined = json::parse(run.client.answer(request, std::nullopt));
    EXPECT_EQ(declined["result"]["success"], false);
    EXPECT_EQ(declined["result"]["contentItems"][0]["text"], "The user declined to answer. Continue with your best judgement.");

    // Once Codex reports the request resolved, it is no longer a tool question.
    run.receive(R"({"id":5,"method":"item/tool/call","params":{"tool":"AskUserQuestion",)" + args + "}}");
    request = run.events[0].as<AgentEvent::Question>()->request;
    run.receive(R"({"method":"serverRequest/resolved","params":{"requestId":5}})");
    EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::requestResolved("5")});
    // With the memory of request 5 gone, the same call to answer gives the plain answers object,
    // so the form of a reply depends on whether the request is still open in the client.
    EXPECT_EQ(json::parse(run.client.answer(request, std::nullopt))["result"], json::parse(R"({"answers":{}})"));
    run.receive(R"({"method":"serverRequest/resolved","params":{"requestId":1.5}})");
    EXPECT_TRUE(run.events.empty());
}

TEST(CodexClient, OtherRequestsAndErrorNotices) {
    Conversation run;
    run.open();
    // An unknown request is reported to the host with its id even when its params are no object;
    // an unknown notification, at the end of this test, is dropped, as nothing waits for a reply.
    run.receive(R"({"id":9,"method":"account/login","params":5})");
    EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::unsupportedRequest("9", "account/login")});
    run.receive(R"({"method":"error","params":{"error":{"message":"slow down","additionalDetails":"429"}}})");
    EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::notice("slow down", "429")});
    // Details that are no string are dropped while the message is kept; an empty message gives no
    // notice at all.
    run.receive(R"({"method":"error","params":{"error":{"message":"again","additionalDetails":7}}})");
    EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::notice("again", std::nullopt)});
    run.receive(R"({"method":"error","params":{"error":{"message":""}}})");
    EXPECT_TRUE(run.events.empty());
    // An error Codex tries to get past by itself is a passing state; only a true flag says so.
    struct Retry {
        const char* flag;
        bool retrying;
    };
    for (const Retry& retry : {Retry{"true", true}, Retry{"false", false}, Retry{"\"true\"", false}, Retry{"null", false}}) {
        run.receive(std::string(R"({"method":"error","params":{"error":{"message":"Reconnecting... 2/5"},"willRetry":)") +
                    retry.flag + "}}");
        EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::notice("Reconnecting... 2/5", std::nullopt, retry.retrying)})
            << retry.flag;
    }
    // Offline, Codex 0.177 counts its reconnections, then only waits for the network: that
    // notice says the turn is stalled.
    struct Offline {
        const char* message;
        const char* details;
        bool willRetry;
        bool stalled;
    };
    // Stalled needs both signs: the text about waiting for the network and willRetry as true. The
    // last row has the text without the flag and is neither retrying nor stalled.
    for (const Offline& line : {
             Offline{"Reconnecting... 5/5", "stream disconnected before completion: failed to lookup address information: "
                                            "Name does not resolve", true, false},
             Offline{"Reconnecting... waiting for network", "Connection failed: error sending request", true, true},
             Offline{"Reconnecting... waiting for network", "Connection failed: error sending request", false, false},
         }) {
        run.receive(std::string(R"({"method":"error","params":{"error":{"message":")") + line.message +
                    R"(","codexErrorInfo":{"responseStreamDisconnected":{"httpStatusCode":null}},"additionalDetails":")" +
                    line.details + R"(","misalignment":null},"willRetry":)" + (line.willRetry ? "true" : "false") +
                    R"(,"threadId":"t","turnId":"u"}})");
        EXPECT_EQ(run.events, std::vector<AgentEvent>{AgentEvent::notice(line.message, std::string(line.details),
                                                                         line.willRetry, line.stalled)})
            << line.message;
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events[0].as<AgentEvent::Notice>()->stalled, line.stalled) << line.message;
    }
    run.receive(R"({"method":"error","params":{"message":"top level"}})");
    EXPECT_TRUE(run.events.empty());
    run.receive(R"({"method":"some/new/notification","params":{}})");
    EXPECT_TRUE(run.events.empty());
}


namespace {

// Every event of a conversation that the real codex had with this client, replayed from its
// recording (scripts/record-agents): the client's requests are numbered as they were then, so
// codex's replies fit them. `{{PROJECT}}` becomes `project`.
std::vector<AgentEvent> recordedConversation(const std::string& name, const std::string& project) {
    std::string text = test::readFile(test::fixturePath("recorded/codex/" + name + "/stdout.jsonl"));
    const std::string placeholder = "{{PROJECT}}";
    // The search goes on behind the inserted path, so a path that contained the placeholder would
    // not be replaced forever. The path goes in without JSON escaping and so must hold no quote or
    // backslash.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + project.size())) {
        text.replace(at, placeholder.size(), project);
    }
    Conversation run;
    // No turn is sent and the client's own lines are dropped; the conversation follows the
    // recorded lines alone. Replies that fit no request of this client are ignored.
    run.client.start();
    std::vector<AgentEvent> all;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line feed is taken up to the end of the text; start then lies one
        // past the end and the loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        run.receive(text.substr(start, end - start));
        all.insert(all.end(), run.events.begin(), run.events.end());
        start = end + 1;
    }
    return all;
}

} // namespace

// Codex 0.177 names the environment of every command it asks to run ("local": this computer).
// The recorded request of a read-only command in the project is judged by the command alone.
TEST(CodexClient, RecordedCommandApprovalOfCodex0177IsJudgedByTheCommand) {
    test::TempDir root;
    const std::string project = root.path().string();
    std::vector<PermissionRequest> requests;
    for (const auto& event : recordedConversation("command-in-the-project-is-allowed", project)) {
        if (const auto* permission = event.as<AgentEvent::Permission>()) {
            requests.push_back(permission->request);
        }
    }
    ASSERT_EQ(requests.size(), 1u);
    const PermissionRequest& command = requests[0];
    EXPECT_EQ(command.toolName, "Bash");
    EXPECT_EQ(command.input, JSONValue(JSONValue::Object{{"command", "ls -a"}, {"cwd", project}}));
    EXPECT_FALSE(command.alwaysAsk) << "the local environment widens nothing";
    using Decision = PermissionPolicy::Decision;
    EXPECT_EQ(PermissionPolicy(PermissionMode::default_, {project}, "").decide(command), Decision::allow);
    EXPECT_EQ(PermissionPolicy(PermissionMode::auto_, {project}, "").decide(command), Decision::allow);
    EXPECT_EQ(PermissionPolicy(PermissionMode::manual, {project}, "").decide(command), Decision::ask);
}

// What Codex warns of (a setting it ignores, a model it has no metadata for), as it sent it,
// becomes notices that end nothing.
TEST(CodexClient, RecordedWarningsBecomeNotices) {
    // Notices are copied, since the list of events lives only as long as the loop that walks it.
    std::vector<AgentEvent::Notice> notices;
    bool ended = false;
    for (const auto& event : recordedConversation("warnings-reach-the-chat", "/home/u/Icons")) {
        if (const auto* notice = event.as<AgentEvent::Notice>()) {
            notices.push_back(*notice);
        }
        if (const auto* turn = event.as<AgentEvent::TurnEnded>()) {
            ended = true;
            // Warnings must not colour the turn: it ends, and not as an error.
            EXPECT_FALSE(turn->result.isError);
        }
    }
    EXPECT_TRUE(ended);
    const AgentEvent::Notice* setting = nullptr;
    const AgentEvent::Notice* metadata = nullptr;
    for (const auto& notice : notices) {
        EXPECT_FALSE(notice.retrying) << notice.text;
        EXPECT_TRUE(notice.warning) << notice.text;
        EXPECT_EQ(notice.text.find('\n'), std::string::npos) << "one line: " << notice.text;
        if (notice.text.find("unrecognized configuration setting") != std::string::npos) {
            // A pointer into notices stays good because the list no longer grows at this point.
            setting = &notice;
        }
        if (notice.text.find("Model metadata for `gpt-5` not found") != std::string::npos) {
            metadata = &notice;
        }
    }
    ASSERT_NE(setting, nullptr);
    ASSERT_TRUE(setting->detail) << "the setting it ignores is named below";
    EXPECT_NE(setting->detail->find("frobnicate_setting"), std::string::npos) << *setting->detail;
    ASSERT_NE(metadata, nullptr);
}

TEST(CodexClient, WarningsWithoutTextAreIgnored) {
    Conversation run;
    run.open();
    // A summary of spaces counts as empty, and a message that is a number as none; neither gives a
    // notice.
    run.receive(R"({"method":"configWarning","params":{"summary":"  ","details":null}})");
    EXPECT_TRUE(run.events.empty());
    run.receive(R"({"method":"warning","params":{"message":7}})");
    EXPECT_TRUE(run.events.empty());
    run.receive(R"({"method":"configWarning","params":{"summary":"Invalid configuration; using defaults.","details":"config.toml:2:8: unclosed table"}})");
    ASSERT_EQ(run.events.size(), 1u);
    // configWarning takes its text from "summary" and its detail from "details", while warning has
    // its text in "message". Of the three flags only the last, warning, is set.
    EXPECT_EQ(*run.events[0].as<AgentEvent::Notice>(),
              (AgentEvent::Notice{"Invalid configuration; using defaults.", "config.toml:2:8: unclosed table", false, false,
                                  true}));
}

} // namespace
} // namespace korvanta::agent
