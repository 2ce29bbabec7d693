// The one-shot Codex queries driven against a scripted app-server over real pipes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "agent/Codex/CodexModelQuery.hpp"
#include "agent/Codex/CodexThreadQuery.hpp"
#include "core/Process/Subprocess.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using namespace korvanta::agent;
using nlohmann::json;

namespace {

// Loops because a write to a pipe may take only part of the data. An interrupted call is repeated,
// while another error ends the attempt with false.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Driven {
    // Holds until drive stores the result of wait.
    std::int32_t status = -1;
    bool timedOut = false;
};

// What the chat engine's runner does: write the first line, hand over every output line, write
// the answers in order, stop once the query is finished (or on the time limit), end the server.
Driven drive(CodexQuery& query, const fs::path& script, std::chrono::seconds limit = std::chrono::seconds(20)) {
    Subprocess::SpawnOptions options;
    options.stdinStream = Subprocess::Stream::pipe;
    // Nothing here reads stderr; as a pipe it could fill up and block the server.
    options.stderrStream = Subprocess::Stream::null;
    SpawnedProcess server =
        Subprocess::spawn(test::helperPath("codex_script_server"), {script.string()}, currentEnvironment(), options);
    Driven run;
    // Must precede the loop: the scripts open by expecting this line, so reading first would only
    // use up the time limit.
    writeAll(server.stdinFD(), query.start());
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string buffer;
    bool open = true;
    while (open && !query.finished()) {
        // Worked out anew on each round, so the limit spans the whole run and not each single
        // wait. Less than a millisecond truncates to 0 and counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        pollfd fd{server.stdoutFD(), POLLIN, 0};
        // Zero means the wait ran out and a negative value an error such as an interrupting
        // signal. Both return to the top, where the remaining time decides.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[65536];
        ssize_t n = ::read(server.stdoutFD(), chunk, sizeof chunk);
        // Zero is end of file: the server has closed its output. The loop ends without timedOut,
        // and the query may still be unfinished.
        if (n <= 0) {
            open = false;
            break;
        }
        // A read can stop in the middle of a line or bring several at once, so bytes gather here
        // until a line feed completes a line.
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t feed;
        // The query is asked again before each line, so lines already buffered behind the final
        // reply are not handed over.
        while (!query.finished() && (feed = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            for (const auto& answer : query.receive(line)) {
                writeAll(server.stdinFD(), answer);
            }
        }
    }
    // Has to come before wait: a server still reading its input would otherwise not see the end of
    // it, and both sides would wait for each other.
    server.closeStdin();
    if (run.timedOut) {
        // After a timeout the end of input may not be enough, so the process group is killed to
        // let the wait below return.
        server.signalGroup(SIGKILL);
    }
    run.status = server.wait();
    return run;
}

std::string page(std::int64_t id, const json& data, const std::optional<std::string>& cursor) {
    json result = {{"data", data}};
    if (cursor) {
        result["nextCursor"] = *cursor;
    }
    return json{{"id", id}, {"result", result}}.dump();
}

// The preview is what the list test later finds as the title, "About t1" for t1.
json thread(const std::string& id, std::int64_t updated) {
    return {{"id", id}, {"updatedAt", updated}, {"preview", "About " + id}};
}

// Gives each test a temporary directory of its own and a common opening for its script. In a
// script, ">" marks a line expected from the query and "<" one the server sends. Expected lines
// name only part of the message: the handshake mentions the client's name but not its version.
class CodexQueryPipeTests : public ::testing::Test {
protected:
    fs::path script(const std::string& text) {
        fs::path file = dir / "server.script";
        test::writeFile(file, text);
        return file;
    }
    static std::string handshake() {
        // An event without an id arrives ahead of the reply, so the query has to pass over it and
        // go on waiting for id 0.
        return "> {\"id\":0,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"korvanta\"}}}\n"
               "< {\"method\":\"codex/event\",\"params\":{}}\n"
               "< {\"id\":0,\"result\":{\"userAgent\":\"stand-in\"}}\n"
               "> {\"method\":\"initialized\"}\n";
    }

    test::TempDir dir;
};

TEST_F(CodexQueryPipeTests, ThreadListFollowsTheCursorToTheLastPage) {
    std::string text = handshake();
    text += "> {\"id\":1,\"method\":\"thread/list\",\"params\":{\"limit\":100,\"cwd\":\"/home/ann/app\"}}\n";
    // Neither this line nor the next may disturb the query. If the reply to id 9 were accepted,
    // its empty page without a cursor would end the list too early.
    text += "< not json\n";
    text += "< {\"id\":9,\"result\":{\"data\":[]}}\n";
    text += "< " + page(1, json::array({thread("t1", 300), thread("t2", 200)}), "c2") + "\n";
    text += "> {\"id\":2,\"method\":\"thread/list\",\"params\":{\"limit\":100,\"cursor\":\"c2\"}}\n";
    text += "< " + page(2, json::array({thread("t2", 200), thread("t3", 100)}), std::nullopt) + "\n";
    CodexThreadQuery query(CodexThreadQuery::List{"/home/ann/app"}, "1.0");
    Driven run = drive(query, script(text));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(query.finished());
    EXPECT_TRUE(query.complete());
    // Two pages of two entries give three summaries, because t2 is on both and counts once.
    ASSERT_EQ(query.summaries().size(), 3u);
    EXPECT_EQ(query.summaries()[2].id, "t3");
    EXPECT_EQ(query.summaries()[0].title, "About t1");
}

TEST_F(CodexQueryPipeTests, ThreadListStopsAfterItsPageCap) {
    std::string text = handshake();
    for (int id = 1; id <= CodexThreadQuery::maxPages; ++id) {
        text += "> {\"id\":" + std::to_string(id) + ",\"method\":\"thread/list\"}\n";
        // The cursor is there on the last page too, so the list never ends by itself. The times
        // fall from 999 with the id, newest first.
        text += "< " + page(id, json::array({thread("t" + std::to_string(id), 1000 - id)}), "more") + "\n";
    }
    // The server stand-in fails (status 5) on any request beyond the script.
    CodexThreadQuery query(CodexThreadQuery::List{}, "1.0");
    Driven run = drive(query, script(text));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(query.finished());
    // Stopping at the cap is an outcome of its own: finished and not failed, yet not complete,
    // because a cursor was still open.
    EXPECT_FALSE(query.complete());
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(query.pages(), 10);
    EXPECT_EQ(query.summaries().size(), 10u);
}

// A thread whose history is not paged (a legacy one) is read whole, with its turns.
TEST_F(CodexQueryPipeTests, ThreadReadGivesTheHistory) {
    json result = {{"thread",
                    {{"id", "thr"},
                     {"turns", json::array({{{"id", "turn1"},
                                             {"status", "interrupted"},
                                             {"items", json::array({{{"id", "m1"}, {"type", "agentMessage"}, {"text", "Working"}}})}}})}}}};
    std::string text = handshake();
    text += "> {\"id\":1,\"method\":\"thread/read\",\"params\":{\"threadId\":\"thr\"}}\n";
    // A server request that happens to share id 1; taking it for the reply would lose the thread
    // read that follows.
    text += "< {\"id\":1,\"method\":\"item/tool/requestUserInput\",\"params\":{}}\n";
    // The first read brings no turns, only the history mode; "legacy" makes the query ask again
    // with includeTurns, under id 2.
    text += R"(< {"id":1,"result":{"thread":{"id":"thr","historyMode":"legacy","turns":[]}}})" "\n";
    text += "> {\"id\":2,\"method\":\"thread/read\",\"params\":{\"threadId\":\"thr\",\"includeTurns\":true}}\n";
    text += "< " + json{{"id", 2}, {"result", result}}.dump() + "\n";
    CodexThreadQuery query(CodexThreadQuery::Read{"thr"}, "1.0");
    Driven run = drive(query, script(text));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(query.finished());
    // One turn with one item gives two messages: the agent's text, and an entry for the
    // interruption whose uuid is the turn id plus "/interrupted".
    ASSERT_EQ(query.messages().size(), 2u);
    EXPECT_EQ(query.messages()[0].uuid, "m1");
    EXPECT_EQ(query.messages()[1].uuid, "turn1/interrupted");
}

TEST_F(CodexQueryPipeTests, ModelListStopsAfterItsPageCap) {
    std::string text = handshake();
    for (int id = 1; id <= CodexModelQuery::maxPages; ++id) {
        text += "> {\"id\":" + std::to_string(id) + ",\"method\":\"model/list\",\"params\":{\"includeHidden\":false}}\n";
        // Each page also holds a hidden model, so ten entries arrive in all and five are kept.
        text += "< " + page(id, json::array({{{"id", "model-" + std::to_string(id)}}, {{"id", "hidden"}, {"hidden", true}}}),
                            "next") +
                "\n";
    }
    CodexModelQuery query("1.0");
    Driven run = drive(query, script(text));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(query.finished());
    EXPECT_FALSE(query.failed());
    EXPECT_EQ(query.pages(), 5);
    ASSERT_EQ(query.models().size(), 5u);
    EXPECT_EQ(query.models()[4].id, "model-5");
}

TEST_F(CodexQueryPipeTests, ModelListErrorFails) {
    std::string text = handshake();
    text += "> {\"id\":1,\"method\":\"model/list\"}\n";
    text += "< {\"id\":1,\"error\":{\"code\":-32601,\"message\":\"unknown method\"}}\n";
    CodexModelQuery query("1.0");
    Driven run = drive(query, script(text));
    // The failure lies in the query alone: the server has played its script to the end and exits
    // normally.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(query.finished());
    EXPECT_TRUE(query.failed());
}

TEST_F(CodexQueryPipeTests, ServerThatNeverAnswersLeavesTheQueryUnfinished) {
    std::string text = handshake();
    text += "> {\"id\":1,\"method\":\"model/list\"}\n";
    CodexModelQuery query("1.0");
    // The script stops after the request, so the full limit is waited out; one second instead of
    // the default twenty keeps the test short.
    Driven run = drive(query, script(text), std::chrono::seconds(1));
    EXPECT_TRUE(run.timedOut);
    // The time limit belongs to drive, not to the query, which therefore is neither finished nor
    // failed. The status goes unchecked, as the server was ended by a signal.
    EXPECT_FALSE(query.finished());
    EXPECT_FALSE(query.failed());
    EXPECT_TRUE(query.models().empty());
}

} // namespace
