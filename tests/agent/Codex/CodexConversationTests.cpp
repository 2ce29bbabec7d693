// A whole Codex conversation driven through CodexClient, once from a fixture of server lines and
// once over real pipes against a scripted app server that checks every line the client writes.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "agent/Codex/CodexClient.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Codex/CodexRPC.hpp"
#include "core/Process/Subprocess.hpp"
#include "tests/helpers/CodexScript.hpp"

namespace korvanta::agent {
namespace {

using json = nlohmann::json;

using Step = test::CodexScript::Step;
using test::CodexScript;

// Both the client under test and the later checks call this, so it has to return the same values
// every time. The `resume` id makes the client try the old thread first; the expected events then
// begin with the notice that this failed, followed by a session on a new thread.
CodexClient::Settings settings() {
    CodexClient::Settings s;
    s.cwd = "/work/project";
    s.instructions = CodexLaunch::developerInstructions("You design app icons.\n\n");
    s.resume = "t-old";
    s.context = "The design skill, again.";
    s.version = "0.1.0";
    s.defaultModel = "gpt-default";
    return s;
}

// What the chat engine's Codex host does around the client: writes every returned line, takes
// delivered instructions after each line, answers permissions and questions when the user acts.
struct Host {
    CodexClient client{settings()};
    std::vector<AgentEvent> events;
    // Kept whole and in order for the entire conversation, because checkConversation looks up the
    // resume, start and turn requests by their position here.
    std::vector<std::string> written;
    std::vector<CodexClient::Delivered> delivered;
    // Only runOverPipes advances this; the fixture run keeps its own cursor instead.
    std::size_t unsent = 0; // lines of `written` not yet handed to the transport

    void write(std::string line) { written.push_back(std::move(line)); }

    // One server line may produce several events and several replies. The events go straight onto
    // the running list, while the replies are collected locally and then appended to `written` in
    // order, ahead of anything the next script step causes.
    void receive(const std::string& line) {
        std::vector<std::string> writes;
        client.receive(line, events, writes);
        for (auto& w : writes) {
            write(std::move(w));
        }
        // Asked once after each line, yet checkConversation demands exactly one entry at the end,
        // so a client that reported the same delivery twice would fail there.
        if (auto d = client.takeDelivered()) {
            delivered.push_back(*d);
        }
    }

    // Plays one user action from the script. The keys are tested in a fixed order and the first
    // match wins, so an object holding both "send" and "interrupt" would only send.
    void act(const json& action) {
        if (action.contains("send")) {
            std::vector<std::string> images;
            // `action` is const, and operator[] on a const json object must not be given a missing
            // key, hence the test before the lookup.
            if (action.contains("images")) {
                images = action["images"].get<std::vector<std::string>>();
            }
            if (auto line = client.send(action["send"].get<std::string>(), images)) {
                write(*line);
            }
        } else if (action.contains("interrupt")) {
            // The client may return no line for an interrupt. Nothing is written then, and a
            // request it releases later has to come out through the replies in `receive`.
            if (auto line = client.interrupt()) {
                write(*line);
            }
        } else if (action.contains("approve")) {
            // Answers the newest permission request, so the script must have delivered one before
            // this action. The id is passed on exactly as the event carried it: the expected
            // events show `100` for a number and `"fc-1"`, quotes included, for a string.
            write(CodexRPC::approve(last<AgentEvent::Permission>().request.requestID, action["approve"].get<bool>()));
        } else if (action.contains("answer")) {
            // No answers and an empty list of answers are different values here.
            // `{"answer":["Warm"]}` gives a list of one, `{"answer":[]}` an empty list, and
            // `{"answer":null}` or any other non-array leaves the optional unset.
            std::optional<std::vector<QuestionRequest::Answer>> answers;
            if (action["answer"].is_array()) {
                answers.emplace();
                for (const auto& text : action["answer"]) {
                    answers->push_back(QuestionRequest::Answer::text(text.get<std::string>()));
                }
            }
            write(client.answer(last<AgentEvent::Question>().request, answers));
        } else {
            ADD_FAILURE() << "unknown action " << action.dump();
        }
    }

    // Searches from the newest event backwards and throws if none has the wanted kind, which ends
    // the test at the faulty script step. The reference points into `events`, so use it before
    // another event is added: growth of the vector can move the elements.
    template <class T>
    const T& last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (const T* value = it->as<T>()) {
                return *value;
            }
        }
        throw std::runtime_error("no such event yet");
    }
};

// Replays the script without a process: `<` lines go to the client, `!` lines act as the user, and
// `>` lines are compared with what the client wrote. `next` counts the compared lines, so the
// first `>` step checks the line from start(), which is written before any step runs.
void runFixture(Host& host, const std::vector<Step>& steps) {
    host.write(host.client.start());
    std::size_t next = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("script line " + std::to_string(step.line));
        if (step.kind == '<') {
            host.receive(step.body);
        } else if (step.kind == '!') {
            host.act(json::parse(step.body));
        } else if (step.kind == '>') {
            // A line must already be written when its `>` step is reached. A fatal assertion
            // leaves only this function, not the test that called it.
            ASSERT_LT(next, host.written.size()) << "the client wrote nothing for " << step.body;
            // Exceptions are switched off so that a malformed line does not throw here and the
            // failure below can still print both texts.
            json actual = json::parse(host.written[next], nullptr, false);
            EXPECT_TRUE(CodexScript::contains(actual, json::parse(step.body)))
                << "expected " << step.body << "\ngot " << host.written[next];
            ++next;
        }
    }
    // Catches surplus output: with five `>` steps and six written lines, `next` stops at 5 and the
    // sizes differ.
    EXPECT_EQ(next, host.written.size()) << "the client wrote lines the server did not expect";
}

// The scripted app server as a real child process, its standard streams on pipes.
class ScriptServer {
public:
    // Ignoring the signal applies to the whole test process and outlasts this object. A write to a
    // pipe whose reader has gone then returns -1 with EPIPE, which `write` turns into an
    // exception.
    explicit ScriptServer(const std::filesystem::path& script) {
        // A server that stops early must fail the test, not kill it with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        Subprocess::SpawnOptions options;
        options.stdinStream = Subprocess::Stream::pipe;
        process_ = Subprocess::spawn(test::helperPath("codex_script_server"), {script.string()},
                                     currentEnvironment(), options);
    }

    // A pipe may accept only part of the data. If 60 bytes of a 100-byte line are taken, `done`
    // becomes 60 and the next call offers the other 40. An interrupted call is repeated; any other
    // result of zero or less throws, so the loop cannot spin without progress.
    void write(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(process_.stdinFD(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("write to the server failed");
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // The next line without its line feed; nothing at the end of output or after 20 s of silence.
    std::optional<std::string> readLine() {
        // Looks in the buffer before reading, since one read can bring several lines. From
        // `a\nb\nc` the first two calls return `a` and `b` without touching the pipe again, and
        // `c` waits for its line feed. If output ends first, that unfinished piece is not
        // returned.
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            // Waiting here keeps a silent server from blocking the read for ever. The limit starts
            // anew on each pass, so it bounds the gap between pieces of output rather than the
            // whole line. A closed pipe also wakes poll, and the read then returns 0.
            pollfd fd{process_.stdoutFD(), POLLIN, 0};
            int ready = ::poll(&fd, 1, 20000);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return std::nullopt;
            }
            char chunk[65536];
            ssize_t n = ::read(process_.stdoutFD(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Closes the server's input, waits for it to end and returns its exit status.
    int finish() {
        // Must come before the wait: a server still reading its input ends only when it sees end
        // of file, and both sides would otherwise wait for each other.
        process_.closeStdin();
        return process_.wait();
    }

    // What the server wrote to its standard error (read once it has ended).
    std::string errors() {
        std::string text;
        char chunk[4096];
        // The condition does not change inside the loop; it only skips a missing stream, and the
        // break at end of file does the stopping. Reading blocks until the stream closes, which is
        // why the server should have ended first. The text is consumed, so a second call finds
        // nothing more.
        while (process_.stderrFD() >= 0) {
            ssize_t n = ::read(process_.stderrFD(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    SpawnedProcess process_;
    std::string buffer_;
};

// Drives the same script as runFixture, but leaves the `>` lines to the server, which compares
// them with its real input and reports the verdict through its exit status. Here those steps only
// pass through to the flush.
void runOverPipes(Host& host, const std::filesystem::path& script) {
    ScriptServer server(script);
    // Sends whatever has been added to `written` since the last call. The index moves on before
    // the write is made, so no line is offered twice.
    auto flush = [&] {
        while (host.unsent < host.written.size()) {
            server.write(host.written[host.unsent++]);
        }
    };
    host.write(host.client.start());
    // The client speaks first, so its opening line has to be on the pipe before the loop waits for
    // an answer.
    flush();
    for (const auto& step : CodexScript::read(script)) {
        SCOPED_TRACE("script line " + std::to_string(step.line));
        if (step.kind == '<') {
            auto line = server.readLine();
            if (!line) {
                // Stored in a statement of its own so that the server has certainly ended before
                // errors() drains its error stream for the message.
                int status = server.finish();
                FAIL() << "the server stopped with status " << status << ": " << server.errors();
            }
            EXPECT_EQ(*line, step.body);
            // Feeds the client the line that really arrived, even if it differed from the script,
            // so the run continues on what crossed the pipe.
            host.receive(*line);
        } else if (step.kind == '!') {
            host.act(json::parse(step.body));
        }
        // Runs after every step, because the server may need these lines before it prints the next
        // one that the loop waits for.
        flush();
    }
    int status = server.finish();
    EXPECT_EQ(status, 0) << server.errors();
}

TokenUsage tokens(std::int64_t input, std::int64_t cached, std::int64_t output, std::int64_t reasoning,
                  std::int64_t total) {
    return TokenUsage{input, cached, output, reasoning, total};
}

// The complete, ordered event list that both runs must produce. The failed resume leads to a new
// session, text arrives as deltas and again as a whole message, and each tool use is followed,
// after any permission, by a result under the same id. The approved request is resolved, the
// declined one ends as an error result.
std::vector<AgentEvent> expectedEvents() {
    using Role = AgentMessage::Role;
    // Assistant messages repeat their uuid as the message id, whereas tool results are user
    // messages with a uuid such as `c1/result` and no message id.
    auto message = [](std::string uuid, Role role, AgentBlock block, std::optional<std::string> messageID) {
        return AgentEvent::message(AgentMessage{std::move(uuid), role, {std::move(block)}, std::nullopt, std::move(messageID)});
    };
    QuestionRequest question;
    question.requestID = "101";
    question.toolUseID = "call-7";
    question.questions = {QuestionRequest::Question{
        "Colour?", "Colour", {{"Warm", "Reds and oranges"}, {"Cool", "Blues"}}, false, true}};
    question.input = JSONValue(json::parse(
        R"({"questions":[{"question":"Colour?","header":"Colour","multiSelect":false,"options":[{"label":"Warm","description":"Reds and oranges"},{"label":"Cool","description":"Blues"}]}]})"));

    TurnResult first;
    first.subtype = "completed";
    first.durationMs = 4200;
    first.tokens = tokens(150, 30, 70, 5, 230);
    first.contextTokens = 100;
    first.contextWindow = 200000;

    // The interrupted turn sets no token counts and no duration, but still reports the same
    // context figures as the first turn.
    TurnResult second;
    second.subtype = "interrupted";
    second.terminalReason = "interrupted";
    second.contextTokens = 100;
    second.contextWindow = 200000;

    return {
        AgentEvent::notice(std::string(CodexClient::resumeFailed), "no rollout found for thread id t-old"),
        AgentEvent::session("t-new", "gpt-x", std::nullopt),
        AgentEvent::messageStart("m1"),
        AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
        AgentEvent::textDelta(0, "Looking at "),
        AgentEvent::textDelta(0, "the icons."),
        AgentEvent::blockStop(0),
        message("m1", Role::assistant, AgentBlock::text("Looking at the icons."), "m1"),
        message("c1", Role::assistant, AgentBlock::toolUse("c1", "Bash", JSONValue::Object{{"command", "ls -la icons"}}), "c1"),
        AgentEvent::permission(PermissionRequest{"100", "Bash", JSONValue::Object{{"command", "ls -la icons"}},
                                                 "List the icons", std::nullopt, "c1"}),
        AgentEvent::requestResolved("100"),
        message("c1/result", Role::user, AgentBlock::toolResult("c1", "rocket.png\n", false), std::nullopt),
        message("f1", Role::assistant,
                AgentBlock::toolUse("f1", "Write", JSONValue::Object{{"file_path", "/work/project/.korvanta/notes.md"}}),
                "f1"),
        AgentEvent::permission(PermissionRequest{"\"fc-1\"", "Write",
                                                 JSONValue::Object{{"file_path", "/work/project/.korvanta/notes.md"}},
                                                 "Write the notes", std::nullopt, "f1"}),
        message("f1/result", Role::user, AgentBlock::toolResult("f1", "Declined", true), std::nullopt),
        AgentEvent::question(question),
        AgentEvent::messageStart("m2"),
        AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
        AgentEvent::textDelta(0, "Warm it is."),
        AgentEvent::blockStop(0),
        message("m2", Role::assistant, AgentBlock::text("Warm it is."), "m2"),
        message("t9", Role::assistant,
                AgentBlock::toolUse("t9", "mcp__figma__export", JSONValue::Object{{"node", "1:2"}}), "t9"),
        message("t9/result", Role::user, AgentBlock::toolResult("t9", "", false), std::nullopt),
        AgentEvent::turnEnded(first),
        AgentEvent::turnEnded(second),
    };
}

void checkConversation(const Host& host) {
    std::vector<AgentEvent> expected = expectedEvents();
    // Fatal, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(host.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.events[i], expected[i]) << "event " << i;
    }

    // The interrupt asked before the turn's id was known went out exactly once.
    int interrupts = 0;
    for (const auto& line : host.written) {
        // Guards the call to back(), which needs a non-empty string.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // The first line feed must also be the last character, so each written string is exactly
        // one message on the wire: in a 10-character line it has to sit at index 9.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_EQ(line.find("jsonrpc"), std::string::npos);
        // Checked on the raw text because parsing would hide it: `\/` and `/` decode to the same
        // character.
        EXPECT_EQ(line.find("\\/"), std::string::npos);
        // Replies to server requests carry no method, so the default of an empty string lets them
        // pass through the count.
        if (json::parse(line).value("method", "") == "turn/interrupt") {
            ++interrupts;
        }
    }
    EXPECT_EQ(interrupts, 1);

    // The positions 3, 4 and 5 follow from the start-up sequence. A change that adds or drops an
    // earlier line shifts them, and the method assertions then stop the test before the parameters
    // of the wrong request are judged.
    json resume = json::parse(host.written[3]);
    ASSERT_EQ(resume["method"], "thread/resume");
    EXPECT_FALSE(resume["params"].contains("developerInstructions"));
    EXPECT_FALSE(resume["params"].contains("dynamicTools"));

    json start = json::parse(host.written[4]);
    ASSERT_EQ(start["method"], "thread/start");
    // settings() does supply a default model, so this proves that the value is held back and not
    // merely absent.
    EXPECT_FALSE(start["params"].contains("model")) << "a new thread lets Codex pick its own default";
    EXPECT_FALSE(start["params"].contains("threadId"));
    EXPECT_EQ(start["params"]["developerInstructions"], settings().instructions);
    EXPECT_EQ(JSONValue(start["params"]["dynamicTools"][0]), CodexLaunch::askUserQuestion());

    json turn = json::parse(host.written[5]);
    ASSERT_EQ(turn["method"], "turn/start");
    EXPECT_FALSE(turn["params"].contains("additionalContext")) << "a new thread has the instructions already";

    ASSERT_EQ(host.delivered.size(), 1u);
    // The delivery must name the new thread, not `t-old`, since the instructions went out with
    // thread/start.
    EXPECT_EQ(host.delivered[0], (CodexClient::Delivered{"t-new", settings().instructions}));
    EXPECT_FALSE(host.client.turnOpen());
    EXPECT_FALSE(host.client.failed());
    EXPECT_EQ(host.client.threadID(), "t-new");
}

// Needs no child process, so a mismatch is reported against the exact script line and with both
// texts.
TEST(CodexConversation, FixtureOfServerLines) {
    Host host;
    runFixture(host, CodexScript::read(test::fixturePath("codex/conversation.txt")));
    checkConversation(host);
}

// Uses the same script and the same final checks as the fixture run, and adds what only a real
// transport has: partial reads and writes, line framing and a clean exit of the server.
TEST(CodexConversation, RealPipesToAScriptedServer) {
    Host host;
    runOverPipes(host, test::fixturePath("codex/conversation.txt"));
    checkConversation(host);
}

TEST(CodexConversation, ScriptedServerRejectsAWrongLine) {
    // The stand-in itself must notice a client that writes something else, or the pipe test proves nothing.
    test::TempDir dir;
    test::writeFile(dir / "script.txt", "> {\"id\":0,\"method\":\"initialize\"}\n");
    ScriptServer server(dir / "script.txt");
    server.write(CodexRPC::configRead(0, "/x"));
    // The script asks for an initialize request but receives a configuration read, so the server
    // must exit with 3 rather than 0. Calling finish() first also lets errors() read through to
    // the end of the stream.
    EXPECT_EQ(server.finish(), 3);
    EXPECT_NE(server.errors().find("expected"), std::string::npos);
}

} // namespace
} // namespace korvanta::agent
