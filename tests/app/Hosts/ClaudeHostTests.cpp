/*
 * Runs a ClaudeHost against a scripted child process and checks both directions of their exchange:
 * printed lines that become events and flags, and host calls that become JSON lines on the child's
 * standard input. start() writes the script, go() creates the files that its "wait" steps look
 * for, and input() reads back what the child received. The host's callbacks fill events and
 * status, and the tests wait on these with waitUntil. A script must be able to reach its end
 * before input() is called, because input() waits for the exit status.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/TextRules.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using json = nlohmann::json;
using E = agent::AgentEvent;

namespace {

// The leading "out " is a script command for the child; the JSON after it is what the host gets to
// read.
const std::string initLine = R"(out {"type":"system","subtype":"init","session_id":"s1","model":"m"})";
const std::string errorResultLine =
    R"(out {"type":"result","subtype":"error_during_execution","is_error":true,"result":"broken"})";
const std::string resultLine = R"(out {"type":"result","subtype":"success","is_error":false})";

// The message carries the whole list of running tasks, not a change to it. tasksLine({}) therefore
// means that none is left, and {"w1", "w2"} after {"w1", "w2", "b1"} means that b1 has gone.
std::string tasksLine(const std::vector<std::string>& ids) {
    // Made an array explicitly: a default json value would be written as null, not [], when ids is
    // empty.
    json tasks = json::array();
    for (const auto& id : ids) {
        tasks.push_back({{"task_id", id}, {"task_type", "local_bash"}, {"description", "watch " + id}});
    }
    return "out " + json{{"type", "system"}, {"subtype", "background_tasks_changed"}, {"tasks", tasks}}.dump();
}

// Links a task to the tool use that launched it. With nullopt the key is left out altogether, not
// written as null.
std::string taskStartedLine(const std::string& id, const std::optional<std::string>& toolUse) {
    json line = {{"type", "system"}, {"subtype", "task_started"}, {"task_id", id}};
    if (toolUse) {
        line["tool_use_id"] = *toolUse;
    }
    return "out " + line.dump();
}

// Announces a Monitor tool use. Its id is the one to pass as toolUse to taskStartedLine: "m1" here
// and in taskStartedLine("w1", "m1") makes w1 a watcher.
std::string monitorStartLine(const std::string& id) {
    return "out " + json{{"type", "stream_event"},
                         {"event",
                          {{"type", "content_block_start"},
                           {"index", 1},
                           {"content_block", {{"type", "tool_use"}, {"id", id}, {"name", "Monitor"}}}}}}
                        .dump();
}

// Checks the shape only: 36 characters, no capitals, and dashes at 8 and 23, the first and last
// dash of the 8-4-4-4-12 form.
bool isLowerUUID(const std::string& text) {
    return text.size() == 36 && text == TextRules::lowercased(text) && text[8] == '-' && text[23] == '-';
}

// One ClaudeHost over the stand-in `claude`, with its events and exit collected on the GUI thread.
class ClaudeHostTest : public ::testing::Test {
protected:
    // The script, the files that release "wait" steps and the recorded input all live in this
    // folder, so it must exist before start().
    void SetUp() override { fs::create_directories(recordings); }
    // The callbacks write to events and status, which are declared after host and so destroyed
    // before it. Waiting for the exit here keeps a late callback from reaching members that are
    // gone. host is null when a test has released it itself.
    void TearDown() override {
        if (host) {
            host->terminate();
            test::waitUntil([&] { return status.has_value(); });
        }
    }

    // Writes one command per line and must do so before the child is launched. The "recordings"
    // path goes to the child through FAKE_CLAUDE_DIR, on top of a copy of the current environment.
    void start(const std::vector<std::string>& commands) {
        std::string text;
        for (const auto& command : commands) {
            text += command + "\n";
        }
        test::writeFile(recordings / "script", text);
        Environment environment = currentEnvironment();
        environment["FAKE_CLAUDE_DIR"] = recordings.string();
        host = ClaudeHost::make(
            test::helperPath("fake_claude"), dir.path(), {"--print"}, environment,
            [this](const E& event) { events.push_back(event); },
            [this](std::int32_t code, const std::string&) {
                // The hook runs before status is set, so a test that waits for status finds the
                // hook's results already filled in.
                if (onExit) {
                    onExit();
                }
                status = code;
            });
        // host is assigned by now, which matters to a hook such as the one in the flags test that
        // reads host from inside the exit callback.
        host->lines()->start();
    }
    // Lets the stand-in go past its "wait <name>" step.
    void go(const std::string& name) { test::writeFile(recordings / name, ""); }
    // as<T>() gives null for an event of another kind, so this counts the events of one kind since
    // start().
    template <class T>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& event : events) {
            n += event.as<T>() != nullptr ? 1 : 0;
        }
        return n;
    }
    // The lines the stand-in read from its standard input, once it has ended by itself.
    std::vector<json> input() {
        // The exit has to come first, or the recording could still be growing. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(test::waitUntil([&] { return status.has_value(); }));
        std::vector<json> result;
        if (!fs::exists(recordings / "stdin-1")) {
            return result;
        }
        std::string text = test::readFile(recordings / "stdin-1");
        std::size_t start = 0;
        // Takes only lines closed by a newline. For "{}\n{}\n" end is 2, then 5, and the next
        // search from 6 finds nothing and ends the loop.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(json::parse(text.substr(start, end - start)));
        }
        return result;
    }

    test::AppFixture app;
    test::TempDir dir;
    // Built from dir, so it has to stay declared after it.
    fs::path recordings = dir / "recordings";
    // The only owning reference the tests hold; the release test relies on reset() destroying the
    // host.
    std::shared_ptr<ClaudeHost> host;
    std::vector<E> events;
    std::optional<std::int32_t> status;
    std::function<void()> onExit;
};

} // namespace

// The "wait" steps hold the child between stages so that the flags can be checked at rest. Without
// "wait init", the init line could reopen the turn before the test has seen it closed.
TEST_F(ClaudeHostTest, TurnAndTaskFlagsFollowTheLinesAndTheProcessEnd) {
    start({"read", errorResultLine, "wait init", initLine, tasksLine({"t1"}), "wait empty", tasksLine({}),
           "wait end", tasksLine({"t2"}), "exit 3"});
    EXPECT_FALSE(host->turnOpen());
    host->send("Draw", {});
    // Open before the agent printed anything.
    EXPECT_TRUE(host->turnOpen());

    // A result that reports an error still closes the turn.
    ASSERT_TRUE(test::waitUntil([&] { return count<E::TurnEnded>() == 1; }));
    // The child is parked at "wait init", so nothing can follow the turn end and it is the last
    // event.
    EXPECT_TRUE(events.back().as<E::TurnEnded>()->result.isError);
    EXPECT_FALSE(host->turnOpen());

    // The agent starting a turn of its own opens it again.
    go("init");
    // The init line is printed before the task list, so once the list has arrived the init has
    // been handled too.
    ASSERT_TRUE(test::waitUntil([&] { return count<E::BackgroundTasks>() == 1; }));
    EXPECT_TRUE(host->turnOpen());
    EXPECT_TRUE(host->hasBackgroundTasks());

    go("empty");
    ASSERT_TRUE(test::waitUntil([&] { return count<E::BackgroundTasks>() == 2; }));
    EXPECT_FALSE(host->hasBackgroundTasks());

    // Ending in the middle of a turn with a task running: both flags are down when the exit arrives.
    std::optional<bool> turnAtExit;
    std::optional<bool> tasksAtExit;
    // The flags are read inside the callback because a look after the wait could not tell whether
    // they fell before or after the exit was reported.
    onExit = [&] {
        turnAtExit = host->turnOpen();
        tasksAtExit = host->hasBackgroundTasks();
    };
    go("end");
    ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 3);
    // An empty optional does not equal false, so this also fails if the hook never ran.
    EXPECT_EQ(turnAtExit, false);
    EXPECT_EQ(tasksAtExit, false);
    EXPECT_FALSE(host->isRunning());
}

// Nine cases, two of them withdrawn, leave seven written lines for the seven "read" steps. With
// fewer lines the child would not get to its exit and the wait in input() would fail.
TEST_F(ClaudeHostTest, AnswersWriteOneLineEachAndAWithdrawnAnswerWritesNothing) {
    // Seven lines are expected, in order: a line for a withdrawn answer would shift the rest.
    start({"read", "read", "read", "read", "read", "read", "read", "sleep 200", "exit 0"});
    agent::PermissionRequest permission{"p", "Bash", agent::JSONValue::Object{{"command", "ls"}}};
    // The suggestion names "localSettings" while the "always allowed" case expects "session": the
    // host must replace the destination before sending it back.
    permission.suggestions = agent::JSONValue(agent::JSONValue::Array{
        agent::JSONValue::Object{{"type", "addRules"}, {"destination", "localSettings"}}});
    // Takes the request by value, so each case gets its own id and the shared template stays
    // unchanged.
    auto withID = [](agent::PermissionRequest request, std::string id) {
        request.requestID = std::move(id);
        return request;
    };
    agent::QuestionRequest question{"q", std::nullopt,
                                    {agent::QuestionRequest::Question{"Which colour?", "Colour", {}}},
                                    agent::JSONValue::Object{{"questions", agent::JSONValue::Array{}}}};
    auto questionWithID = [&](std::string id) {
        auto request = question;
        request.requestID = std::move(id);
        return request;
    };

    struct Case {
        const char* name;
        std::function<void()> act;
        // What the written line holds; nothing when no line may be written.
        std::function<void(const json&)> check;
    };
    const std::vector<Case> cases = {
        {"allowed", [&] { host->answer(withID(permission, "p1"), PermissionCard::Answer::allowed); },
         [](const json& line) {
             const auto& response = line["response"]["response"];
             EXPECT_EQ(line["response"]["request_id"], "p1");
             EXPECT_EQ(response["behavior"], "allow");
             EXPECT_EQ(response["updatedInput"], json({{"command", "ls"}}));
             // A single allow must not carry the suggestions along, or it would grant more than
             // this one call.
             EXPECT_FALSE(response.contains("updatedPermissions"));
         }},
        {"withdrawn permission", [&] { host->answer(withID(permission, "p2"), PermissionCard::Answer::withdrawn); },
         nullptr},
        {"always allowed", [&] { host->answer(withID(permission, "p3"), PermissionCard::Answer::alwaysAllowed); },
         [](const json& line) {
             const auto& response = line["response"]["response"];
             EXPECT_EQ(line["response"]["request_id"], "p3");
             EXPECT_EQ(response["behavior"], "allow");
             EXPECT_EQ(response["updatedPermissions"],
                       json::array({{{"type", "addRules"}, {"destination", "session"}}}));
         }},
        {"denied", [&] { host->answer(withID(permission, "p4"), PermissionCard::Answer::denied); },
         [](const json& line) {
             EXPECT_EQ(line["response"]["request_id"], "p4");
             EXPECT_EQ(line["response"]["response"]["behavior"], "deny");
             EXPECT_EQ(line["response"]["response"]["message"], "User declined");
         }},
        {"answered",
         [&] {
             host->answer(questionWithID("q1"),
                          QuestionCard::Answer::answered({agent::QuestionRequest::Answer::text("Blue")}));
         },
         [](const json& line) {
             EXPECT_EQ(line["response"]["request_id"], "q1");
             // The answer is filed under the text of the question, not under its header "Colour".
             EXPECT_EQ(line["response"]["response"]["updatedInput"]["answers"], json({{"Which colour?", "Blue"}}));
         }},
        {"withdrawn question", [&] { host->answer(questionWithID("q2"), QuestionCard::Answer::withdrawn()); },
         nullptr},
        {"declined", [&] { host->answer(questionWithID("q3"), QuestionCard::Answer::declined()); },
         [](const json& line) {
             EXPECT_EQ(line["response"]["request_id"], "q3");
             EXPECT_EQ(line["response"]["response"]["behavior"], "deny");
         }},
        {"refused", [&] { host->refuse("r1", "hook_callback"); },
         [](const json& line) {
             EXPECT_EQ(line["type"], "control_response");
             EXPECT_EQ(line["response"]["request_id"], "r1");
             EXPECT_EQ(line["response"]["error"], "Korvanta does not handle hook_callback");
         }},
        {"interrupt", [&] { host->interrupt(); },
         [](const json& line) {
             // Here the host opens the exchange, so it has to make up a request id; the answers
             // above repeat the id they were given.
             EXPECT_EQ(line["type"], "control_request");
             EXPECT_EQ(line["request"]["subtype"], "interrupt");
             EXPECT_TRUE(isLowerUUID(line["request_id"].get<std::string>())) << line["request_id"];
         }},
    };
    for (const auto& c : cases) {
        c.act();
    }
    auto lines = input();
    // Counts lines, not cases, so it stands still for a withdrawn one: "always allowed" is the
    // third case but reads lines[1].
    std::size_t next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.check) {
            continue;
        }
        ASSERT_LT(next, lines.size());
        c.check(lines[next++]);
    }
    // Catches surplus lines, which the loop alone would not notice.
    EXPECT_EQ(next, lines.size());
}

// w1 and w2 belong to Monitor tool uses and are still listed when the result arrives. b1 has no
// tool use and has left the list by then, so exactly two stops are expected, one for each "read".
TEST_F(ClaudeHostTest, StaleWatchersAreStoppedAtTurnEndAndTheirStopReportsACompletion) {
    start({monitorStartLine("m1"), monitorStartLine("m2"), taskStartedLine("w1", "m1"),
           taskStartedLine("w2", "m2"), taskStartedLine("b1", std::nullopt), tasksLine({"w1", "w2", "b1"}),
           tasksLine({"w1", "w2"}), resultLine, "read", "read",
           R"(out {"type":"system","subtype":"task_notification","task_id":"w1","status":"stopped","summary":"done"})",
           "wait end", "exit 0"});
    ASSERT_TRUE(test::waitUntil([&] { return count<E::TaskEnded>() == 1; }));
    // The stop of a watcher the host asked for is reported as a normal completion.
    const auto* ended = events.back().as<E::TaskEnded>();
    EXPECT_EQ(ended->id, "w1");
    EXPECT_EQ(ended->outcome, agent::TaskOutcome::completed);
    // Two tool starts, two task lists, the turn end and the task end: task starts are not passed on.
    EXPECT_EQ(events.size(), 6u);
    // The child is held at "wait end"; without this it would not exit and input() would wait in
    // vain.
    go("end");
    auto lines = input();
    ASSERT_EQ(lines.size(), 2u);
    std::set<std::string> requestIDs;
    std::vector<std::string> tasks;
    for (const auto& line : lines) {
        EXPECT_EQ(line["request"]["subtype"], "stop_task");
        tasks.push_back(line["request"]["task_id"]);
        const std::string id = line["request_id"];
        EXPECT_TRUE(isLowerUUID(id)) << id;
        requestIDs.insert(id);
    }
    EXPECT_EQ(tasks, (std::vector<std::string>{"w1", "w2"}));
    // A set drops duplicates, so a size of 2 shows that each stop has its own id.
    EXPECT_EQ(requestIDs.size(), 2u);
}

TEST_F(ClaudeHostTest, AReleasedHostDropsLaterLinesButTheExitIsStillReported) {
    start({"wait release", initLine, resultLine, "exit 5"});
    // Expiry right after reset() shows that neither the callbacks nor the running process keep the
    // host alive.
    std::weak_ptr<ClaudeHost> weak = host;
    host.reset();
    EXPECT_TRUE(weak.expired());
    // The child prints nothing until now, so both lines are sure to come after the host is gone.
    go("release");
    ASSERT_TRUE(test::waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 5);
    // Checked after the exit, since both lines are printed before it and an event from them would
    // have had its chance to arrive.
    EXPECT_TRUE(events.empty());
}
