// The chat drive in the real application: Korvanta started as a background launch on its own X
// server with a scenario, in a home of its own, running to its own end.
#include "tests/app/Drive/ChatDriveFixture.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST_F(ChatDrive, AnEmptyScenarioAnnouncesItselfAndQuitsOnItsOwn) {
    Run run = drive(R"({"steps": []})", {"--agent", "mock"}, "smoke.json");
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.code, 0);
    std::string start = startLine;
    start.replace(start.find("scenario.json"), 13, "smoke.json");
    EXPECT_EQ(run.lines, expected({
                             start,
                             noDefaults,
                             mayNap,
                             R"({"event":"scenario","ms":"*","name":"smoke","steps":0})",
                             R"({"event":"rules","ms":"*","permissions":"allow","commands":{},"questions":"first"})",
                             R"({"event":"quit","ms":"*","reason":"end of scenario","working":0})",
                             R"({"event":"summary","ms":"*","steps":0,"turns":0,"cards":0,"shots":0,"timeouts":0,"errors":[],"took":"*","ok":true})",
                             R"({"event":"terminated","ms":"*"})",
                         }))
        << shown(run.lines);
    // The log holds the same JSON texts without the prefix, and only its owner reads it.
    std::string logged;
    for (const std::string& text : run.texts) {
        logged += text + "\n";
    }
    EXPECT_EQ(run.log, logged);
    struct stat status {};
    ASSERT_EQ(::stat((dir / "drive.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Members are written sorted.
    ASSERT_FALSE(run.texts.empty());
    EXPECT_EQ(run.texts.back().rfind("{\"event\":\"terminated\",\"ms\":", 0), 0u) << run.texts.back();
}

// A scenario file that cannot be used: each case launches the application once, so each is a
// test of its own.
struct BadFile {
    const char* label;
    std::optional<std::string> text; // nothing: the variable names a file that is not there
    std::string message;
};

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.label; }

class ChatDriveBadFile : public ChatDrive, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ChatDriveBadFile, EndsTheRunWithItsReason) {
    const BadFile& c = GetParam();
    Run run = drive(c.text);
    ASSERT_TRUE(run.ended) << run.out;
    // A run that failed ends the process with status 1.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.lines, expected({
                             startLine,
                             noDefaults,
                             mayNap,
                             R"({"event":"error","ms":"*","message":")" + c.message + R"("})",
                             R"({"event":"quit","ms":"*","reason":"bad scenario","working":0})",
                             R"({"event":"summary","ms":"*","steps":0,"turns":0,"cards":0,"shots":0,"timeouts":0,"errors":[")" +
                                 c.message + R"("],"took":"*","ok":false})",
                             R"({"event":"terminated","ms":"*"})",
                         }))
        << shown(run.lines);
}

INSTANTIATE_TEST_SUITE_P(ChatDrive, ChatDriveBadFile,
                         ::testing::Values(BadFile{"Missing", std::nullopt, "no scenario at $DIR/scenario.json"},
                                           BadFile{"NotJSON", std::string("{\"steps\": ["), "the scenario is not JSON"},
                                           BadFile{"NoSteps", std::string("{\"name\": \"x\"}"), "the scenario has no steps"}),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.label); });

TEST_F(ChatDrive, StepsRunInOrderFailuresAreCountedAndAQuitStepEndsTheRun) {
    // Preferences the steps change go back: one that existed gets its value again, one that did
    // not is removed.
    {
        fs::create_directories(settingsFile().parent_path());
        QSettings settings(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
        settings.setValue("agentHarness", "claude");
        settings.setValue("preferredModel", "earlier-model");
        settings.setValue("onboardingDone", true);
    }
    recordWindows = true;
    Run run = drive(R"({"name": "steps", "steps": [
        {"do": "Wait"},
        {"seconds": 0},
        {"do": "wait", "seconds": 0},
        {"do": "dump"},
        {"do": "open"},
        {"do": "pickHarness", "harness": "codex"},
        {"do": "pickPermissionMode", "mode": "manual"},
        {"do": "pickModel", "model": "later-model"},
        {"do": "send", "text": "my keys are )" + plantedKey + " " + plainEnvironmentKey + " " + storedKey + R"("},
        {"do": "shot", "name": "a"},
        {"do": "shot", "name": "b", "sheet": true},
        {"do": "shot", "name": "x-1"},
        {"do": "shot", "name": "a b/c"},
        {"do": "showRequirements"},
        {"do": "shot", "name": "sheet", "sheet": true},
        {"do": "quit"},
        {"do": "wait", "seconds": 30}
    ]})",
                    {"--agent", "mock"});
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.code, 1);
    // Step by step: an unknown name (names are case-sensitive) and a missing one fail, and the
    // run goes on.
    ASSERT_GE(run.lines.size(), 15u) << shown(run.lines);
    const std::vector<json> opening(run.lines.begin() + 3, run.lines.begin() + 15);
    EXPECT_EQ(opening, expected({
                           R"({"event":"scenario","ms":"*","name":"steps","steps":17})",
                           R"({"event":"rules","ms":"*","permissions":"allow","commands":{},"questions":"first"})",
                           R"({"event":"step","ms":"*","index":0,"do":"Wait","args":{"do":"Wait"}})",
                           R"({"event":"error","ms":"*","message":"unknown step Wait"})",
                           R"({"event":"stepDone","ms":"*","index":0,"do":"Wait","took":"*"})",
                           R"({"event":"step","ms":"*","index":1,"do":"","args":{"seconds":0}})",
                           R"({"event":"error","ms":"*","message":"unknown step "})",
                           R"({"event":"stepDone","ms":"*","index":1,"do":"","took":"*"})",
                           R"({"event":"step","ms":"*","index":2,"do":"wait","args":{"do":"wait","seconds":0}})",
                           R"({"event":"stepDone","ms":"*","index":2,"do":"wait","took":"*"})",
                           R"({"event":"step","ms":"*","index":3,"do":"dump","args":{"do":"dump"}})",
                           R"({"event":"error","ms":"*","message":"no chat open"})",
                       }))
        << shown(run.lines);
    std::vector<json> steps;
    std::vector<std::string> errors;
    for (const json& line : run.lines) {
        if (line["event"] == "error") {
            errors.push_back(line["message"]);
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"unknown step Wait", "unknown step ", "no chat open", "shot: no sheet"}))
        << shown(run.lines);
    const json summary = only(run, "summary");
    EXPECT_EQ(summary["steps"], 16) << shown(run.lines);
    EXPECT_EQ(summary["shots"], 4);
    EXPECT_EQ(summary["ok"], false);
    EXPECT_EQ(summary["errors"], json(errors));
    EXPECT_EQ(only(run, "quit")["reason"], "quit step");
    // The quit step writes no stepDone, and nothing after it runs.
    int done = 0;
    for (const json& line : run.lines) {
        done += line["event"] == "stepDone" ? 1 : 0;
    }
    EXPECT_EQ(done, 15);

    // The third shot's file, named from its name, holds the window.
    const fs::path third = dir / "shots/03-a-b-c.png";
    ASSERT_TRUE(fs::exists(third)) << shown(run.lines);
    QImage window(QString::fromStdString(third.string()));
    QImage first(QString::fromStdString((dir / "shots/01-a.png").string()));
    // A name of letters, digits and hyphens goes in unchanged.
    EXPECT_TRUE(fs::exists(dir / "shots/02-x-1.png"));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window.size(), first.size());
    // It is the whole window, at the size the X server gave it.
    const std::optional<unsigned long long> number = windowNumber(run);
    ASSERT_TRUE(number) << run.out;
    const std::optional<std::pair<int, int>> size = windowSize(*number);
    ASSERT_TRUE(size) << (fs::exists(dir / "windows.txt") ? test::readFile(dir / "windows.txt") : "no window list");
    EXPECT_EQ(window.width(), size->first);
    EXPECT_EQ(window.height(), size->second);
    bool named = false;
    for (const json& line : run.lines) {
        named = named || (line["event"] == "shot" && line["path"] == "$DIR/shots/03-a-b-c.png" &&
                          line["window"] == static_cast<std::int64_t>(*number) && line["ok"] == true);
    }
    EXPECT_TRUE(named) << shown(run.lines);
    // The sheet's shot is the sheet alone, narrower than the window.
    QImage sheet(QString::fromStdString((dir / "shots/04-sheet.png").string()));
    ASSERT_FALSE(sheet.isNull()) << shown(run.lines);
    EXPECT_LT(sheet.width(), window.width());
    // Kept for review: the window and the requirements sheet as the drive took them.
    const fs::path kept = test::outputPath("drive");
    fs::copy_file(third, kept / "window.png", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "shots/04-sheet.png", kept / "sheet.png", fs::copy_options::overwrite_existing);

    const json requirements = only(run, "requirements");
    ASSERT_TRUE(requirements.is_object()) << shown(run.lines);
    std::vector<std::string> items;
    for (const json& row : requirements["rows"]) {
        items.push_back(row["item"]);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"imageModel", "tools", "claude", "codex", "iconComposer"}));

    // The planted keys went nowhere; where they were sent they show redacted.
    for (const std::string& key : {plantedKey, plainEnvironmentKey, storedKey}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(run.out.find(key), std::string::npos);
        EXPECT_EQ(run.log.find(key), std::string::npos);
        EXPECT_EQ(run.err.find(key), std::string::npos);
    }
    EXPECT_NE(run.out.find("my keys are [redacted] [redacted] [redacted]"), std::string::npos) << run.out;

    // The steps did change the preferences (the chat took the model), and they are back.
    bool picked = false;
    bool manual = false;
    for (const json& line : run.lines) {
        picked = picked || (line["event"] == "chat" && line["state"]["checkedModel"] == "later-model");
        manual = manual || (line["event"] == "chat" && line["state"]["mode"] == "manual");
    }
    EXPECT_TRUE(picked) << shown(run.lines);
    EXPECT_TRUE(manual) << shown(run.lines);
    QSettings after(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    EXPECT_EQ(after.value("agentHarness").toString(), "claude");
    EXPECT_EQ(after.value("preferredModel").toString(), "earlier-model");
    EXPECT_FALSE(after.contains("claudePermissionMode"));
    EXPECT_TRUE(after.value("onboardingDone").toBool());
}

// The run holds logind's idle and sleep inhibitor from its start until it quits; its screenshots
// go to a private folder in the user's scratch folder, and a link planted there at a shot's name
// is refused and left as it was.
TEST_F(ChatDrive, TheComputerStaysAwakeAndShotsStayPrivate) {
    fs::create_directories(dir / "system-bus");
    test::PrivateBus bus(dir / "system-bus");
    test::LogindStandIn logind(bus.address(), QStringLiteral("logind"));
    systemBus = bus.address();
    namedShots = false;
    const fs::path shots = dir / "run/korvanta/chat-drive";
    fs::create_directories(shots);
    test::writeFile(dir / "victim", "the user's own");
    fs::create_symlink(dir / "victim", shots / "02-planted.png");
    // The inhibitor is given back after the last step and before the run says "quit", while the
    // application still runs: looked at when the "quit" line comes, and when the release is first
    // seen (every line written before it is in the pipe by then). A run whose lines are first
    // read after its end has nothing to tell apart: the end closes every descriptor.
    std::optional<bool> releasedAtQuit;
    std::optional<bool> heldThroughTheSteps;
    whileRunning = [&] {
        if (!releasedAtQuit && outSoFar.find(R"("event":"quit")") != std::string::npos) {
            releasedAtQuit = logind.released(0);
        }
        if (!heldThroughTheSteps && logind.released(0)) {
            readNow();
            heldThroughTheSteps = std::regex_search(outSoFar, std::regex(R"("event":"stepDone"[^\n]*"index":2,)"));
        }
    };
    Run run = drive(R"({"steps": [
        {"do": "open"},
        {"do": "shot", "name": "first"},
        {"do": "shot", "name": "planted"}
    ]})",
                    {"--agent", "mock"});
    ASSERT_TRUE(run.ended) << run.out;
    ASSERT_EQ(logind.calls.size(), 1u) << run.err;
    EXPECT_EQ(logind.calls[0].member, "Inhibit");
    EXPECT_EQ(logind.calls[0].arguments, (QStringList{"idle:sleep", "Korvanta", "Korvanta chat drive", "block"}));
    EXPECT_TRUE(releasedAtQuit.value_or(true)) << "still held when the run said \"quit\"";
    EXPECT_TRUE(heldThroughTheSteps.value_or(true)) << "released before the last step";
    EXPECT_TRUE(logind.released(0));
    EXPECT_EQ(only(run, "note").value("message", ""), "shot: $DIR/run/korvanta/chat-drive/02-planted.png is a link, which a shot never follows")
        << shown(run.lines);

    std::vector<json> shotLines;
    for (json line : run.lines) {
        if (line["event"] == "shot") {
            line.erase("window");
            shotLines.push_back(line);
        }
    }
    EXPECT_EQ(shotLines, expected({
                             R"({"event":"shot","ms":"*","path":"$DIR/run/korvanta/chat-drive/01-first.png","status":0,"ok":true})",
                             R"({"event":"shot","ms":"*","path":"$DIR/run/korvanta/chat-drive/02-planted.png","status":-1,"ok":false})",
                         }))
        << shown(run.lines);
    EXPECT_FALSE(QImage(QString::fromStdString((shots / "01-first.png").string())).isNull());
    struct stat folder {};
    ASSERT_EQ(::stat(shots.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_symlink(shots / "02-planted.png"));
    EXPECT_EQ(test::readFile(dir / "victim"), "the user's own");
    const json summary = only(run, "summary");
    EXPECT_EQ(summary["errors"], json::array({"shot: Korvanta exited -1"})) << shown(run.lines);
    EXPECT_EQ(summary["shots"], 2);
    EXPECT_EQ(run.code, 1);
}

// A real chat with a scripted Claude Code: the drive answers its Bash permission by the command
// rules and its question by the question rule, and the answers reach the agent's standard input.
TEST_F(ChatDrive, CardsOfAScriptedClaudeAreAnsweredByTheRules) {
    const fs::path recordings = scriptedClaude("rm x");
    // The tool gives the skill text slower than the drive's rest of two seconds, as on a busy
    // machine: a sent prompt waiting for it has not begun its turn, so the wait goes on.
    test::writeFile(dir / "bin/korvanta.slow", "");
    Run run = drive(R"({"commands": {"rm": "deny", "rm -rf": "leave"}, "questions": {"label": "DARK"}, "steps": [
        {"do": "open"},
        {"do": "pickPermissionMode", "mode": "manual"},
        {"do": "send", "text": "Go"},
        {"do": "waitTurn", "timeout": 60}
    ]})");
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(cardLines(run), expected({
                         R"({"event":"card","kind":"permission","tool":"Bash","asked":"rm x","answer":"deny"})",
                         R"({"event":"card","kind":"question","asked":[{"question":"Which look?","header":"Look","options":["Light","Dark mode"],"multiSelect":false}],"answer":["Dark mode"]})",
                     }))
        << shown(run.lines);
    const json summary = only(run, "summary");
    EXPECT_EQ(summary["cards"], 2) << shown(run.lines);
    EXPECT_EQ(summary["turns"], 1);
    EXPECT_EQ(summary["ok"], true);
    // The agent read the turn, the denial and the chosen option.
    const std::string input = fs::exists(recordings / "stdin-1") ? test::readFile(recordings / "stdin-1") : "";
    EXPECT_FALSE(input.empty()) << run.err << (fs::exists(recordings / "argv-1") ? test::readFile(recordings / "argv-1") : "");
    EXPECT_EQ(responseTo(recordings, "req-1")["behavior"], "deny") << input;
    EXPECT_EQ(responseTo(recordings, "req-2")["updatedInput"]["answers"], json({{"Which look?", "Dark mode"}})) << input;
}

// Cards that the rules leave open wait for a later "answers" step: the Bash request that the
// longer command rule leaves open, then the question that the question rule leaves open. Each
// is answered once the rules change, reported again with its answer, and counted once.
TEST_F(ChatDrive, CardsLeftOpenAreAnsweredWhenAnAnswersStepChangesTheRules) {
    const fs::path recordings = scriptedClaude("rm -rf build");
    Run run = drive(R"({"commands": {"rm": "deny", "rm -rf": "leave"}, "questions": "leave", "steps": [
        {"do": "open"},
        {"do": "pickPermissionMode", "mode": "manual"},
        {"do": "send", "text": "Go"},
        {"do": "waitCard", "timeout": 60},
        {"do": "answers", "commands": {"rm -rf": "always"}},
        {"do": "waitCard", "timeout": 60},
        {"do": "answers", "questions": "first"},
        {"do": "waitTurn", "timeout": 60}
    ]})");
    ASSERT_TRUE(run.ended) << run.out;
    const std::string asked =
        R"([{"question":"Which look?","header":"Look","options":["Light","Dark mode"],"multiSelect":false}])";
    EXPECT_EQ(cardLines(run), expected({
                                  R"({"event":"card","kind":"permission","tool":"Bash","asked":"rm -rf build","answer":"leave"})",
                                  R"({"event":"card","kind":"permission","tool":"Bash","asked":"rm -rf build","answer":"always"})",
                                  R"({"event":"card","kind":"question","asked":)" + asked + R"(,"answer":"leave"})",
                                  R"({"event":"card","kind":"question","asked":)" + asked + R"(,"answer":["Light"]})",
                              }))
        << shown(run.lines) << run.err;
    // Against a real agent the permission rule stays "leave" unless the scenario names one.
    std::vector<json> rules;
    for (const json& line : run.lines) {
        if (line["event"] == "rules") {
            rules.push_back(line);
        }
    }
    EXPECT_EQ(rules, expected({
                         R"({"event":"rules","ms":"*","permissions":"leave","commands":{"rm":"deny","rm -rf":"leave"},"questions":"leave"})",
                         R"({"event":"rules","ms":"*","permissions":"leave","commands":{"rm -rf":"always"},"questions":"leave"})",
                         R"({"event":"rules","ms":"*","permissions":"leave","commands":{"rm -rf":"always"},"questions":"first"})",
                     }))
        << shown(run.lines);
    const json summary = only(run, "summary");
    EXPECT_EQ(summary["cards"], 2) << shown(run.lines);
    EXPECT_EQ(summary["turns"], 1);
    EXPECT_EQ(summary["timeouts"], 0);
    EXPECT_EQ(summary["ok"], true);
    // The card shows the lasting allowance, the agent read an allowance and the first option.
    bool always = false;
    for (const json& line : run.lines) {
        always = always || (line["event"] == "row" && line["kind"] == "permission" && line["answer"] == "alwaysAllowed");
    }
    EXPECT_TRUE(always) << shown(run.lines);
    EXPECT_EQ(responseTo(recordings, "req-1")["behavior"], "allow");
    EXPECT_EQ(responseTo(recordings, "req-2")["updatedInput"]["answers"], json({{"Which look?", "Light"}}));
}

// Steps the chat cannot take fail with their own texts, at once, and the run goes on to its end.
// A time outside 0 through a day is refused before any wait: none of these steps waits a day.
TEST_F(ChatDrive, StepsTheChatCannotTakeFailWithTheirOwnTexts) {
    Run run = drive(R"({"steps": [
        {"do": "open"},
        {"do": "openSession", "index": -1},
        {"do": "wait", "seconds": -1},
        {"do": "wait", "seconds": 1e308},
        {"do": "waitTurn", "timeout": 1e308},
        {"do": "waitCard", "timeout": 86401},
        {"do": "stopAfter", "seconds": -0.5},
        {"do": "pickSkill", "skill": "Nope"},
        {"do": "pickHarness", "harness": "gpt"},
        {"do": "pickHarness", "harness": "codex"},
        {"do": "pickPermissionMode", "mode": "Auto"},
        {"do": "waitCard", "timeout": 0},
        {"do": "open", "set": "set-999"},
        {"do": "open", "icon": "nothing"}
    ]})",
                    {"--agent", "mock"});
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.code, 1);
    std::vector<json> told;
    for (const json& line : run.lines) {
        if (line["event"] == "error" || line["event"] == "ignored") {
            json copy = line;
            copy.erase("ms");
            told.push_back(copy);
        }
    }
    // The skill menu lists the skills by their names, in their own case.
    ASSERT_EQ(told.size(), 13u) << shown(run.lines);
    const std::string skill = told[6].value("message", "");
    EXPECT_EQ(skill.rfind("no skill nope; the menu has Adaptive, None, ", 0), 0u) << skill;
    told[6]["message"] = "no skill";
    EXPECT_EQ(told, expected({
                        R"x({"event":"error","message":"openSession: the menu lists 0 session(s)"})x",
                        R"({"event":"error","message":"wait needs a number of seconds from 0 to 86400"})",
                        R"({"event":"error","message":"wait needs a number of seconds from 0 to 86400"})",
                        R"({"event":"error","message":"waitTurn needs a number of seconds from 0 to 86400"})",
                        R"({"event":"error","message":"waitCard needs a number of seconds from 0 to 86400"})",
                        R"({"event":"error","message":"stopAfter needs a number of seconds from 0 to 86400"})",
                        R"({"event":"error","message":"no skill"})",
                        R"({"event":"error","message":"pickHarness needs claude or codex"})",
                        R"({"event":"ignored","why":"the agent is locked"})",
                        R"({"event":"error","message":"pickPermissionMode needs auto, default or manual"})",
                        R"({"event":"error","message":"waitCard: no card in 0 s"})",
                        R"({"event":"error","message":"no set set-999"})",
                        R"({"event":"error","message":"no icon nothing"})",
                    }))
        << shown(run.lines);
    const json summary = only(run, "summary");
    EXPECT_EQ(summary["steps"], 14);
    EXPECT_EQ(summary["timeouts"], 1);
    EXPECT_EQ(summary["errors"].size(), 12u);
    // A negative index is refused without the 15 s wait for the list, and a refused time waits
    // for nothing.
    for (const std::string& text : run.texts) {
        const json line = json::parse(text);
        if (line["event"] == "stepDone" && line["index"] >= 1 && line["index"] <= 6) {
            EXPECT_LT(line["took"].get<std::int64_t>(), 15000) << text;
        }
    }
}

// The canned conversation of the mock agent, driven through a turn: a golden run.
TEST_F(ChatDrive, AMockChatIsOpenedSentToWaitedForAndDumped) {
    Run run = drive(R"({"name": "mock", "steps": [
        {"do": "open"},
        {"do": "pickModel", "model": "nope"},
        {"do": "send", "text": "Warmer, please"},
        {"do": "waitTurn", "timeout": 30},
        {"do": "dump"},
        {"do": "quit"}
    ]})",
                    {"--agent", "mock"});
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.code, 0);
    // The course of the run, event by event: the canned conversation's rows come with "open",
    // its question is answered with its first options, the model switch leaves a notice, the
    // sent text and the notice that it was not sent come with the send, its turn ends without a
    // footer a little over 2 s later, and the frames measured in between are written at the
    // turn's end.
    std::vector<std::string> course;
    for (const std::string& name : events(run)) {
        if (course.empty() || course.back() != name || name != "row") {
            course.push_back(name);
        }
    }
    EXPECT_EQ(course, (std::vector<std::string>{"start", "defaults", "note", "scenario", "rules", "step", "chat", "row", "card",
                                                "stepDone", "step", "models", "note", "chat", "row", "stepDone", "step", "sent",
                                                "row", "stepDone", "step", "frames", "turn", "stepDone", "step", "dump",
                                                "stepDone", "step", "quit", "summary", "terminated"}))
        << shown(run.lines);
    const json models = only(run, "models");
    EXPECT_TRUE(models["options"].is_array() && !models["options"].empty()) << models;
    EXPECT_EQ(models["checked"], nullptr);
    std::vector<json> notes;
    for (const json& line : run.lines) {
        if (line["event"] == "note") {
            notes.push_back(line);
        }
    }
    EXPECT_EQ(notes, expected({mayNap, R"({"event":"note","ms":"*","message":"nope is not in the menu's list; picked anyway"})"}));
    EXPECT_EQ(only(run, "sent"), json::parse(R"({"event":"sent","ms":"*","ok":true,"images":0,"visible":true})"));
    EXPECT_EQ(only(run, "turn"), json::parse(R"({"event":"turn","ms":"*","took":"*","busy":false,"asking":false})"));
    const json frames = only(run, "frames");
    EXPECT_GT(frames["frames"].get<int>(), 0) << frames;
    EXPECT_EQ(frames["visible"], true);
    const json dump = only(run, "dump");
    EXPECT_EQ(dump["chat"], json::parse(R"({"scope":")" + setID + R"(","harness":"claude","model":"Nope","checkedModel":"nope",
        "session":null,"agentLocked":true,"status":"ready","loadingHistory":false,"mode":"default","skill":"Adaptive","busy":false})"));
    ASSERT_GE(dump["rows"].size(), 2u);
    EXPECT_EQ(dump["rows"][dump["rows"].size() - 2], json::parse(R"({"kind":"user","text":"Warmer, please","references":[]})"));
    EXPECT_EQ(dump["rows"].back(),
              json::parse(R"({"kind":"notice","text":"Not sent. The agent is not connected in this build.","detail":null})"));
    EXPECT_EQ(dump["sessions"], json::array());
    EXPECT_EQ(only(run, "summary"),
              json::parse(R"({"event":"summary","ms":"*","steps":6,"turns":1,"cards":1,"shots":0,"timeouts":0,"errors":[],"took":"*","ok":true})"));

    // The whole run, line by line, against its golden lines; what the frame counter measured is
    // the machine's.
    std::vector<json> lines = run.lines;
    for (json& line : lines) {
        if (line["event"] == "frames") {
            for (const char* measured : {"frames", "long", "worstMs", "longFrames"}) {
                line[measured] = "*";
            }
        }
    }
    EXPECT_EQ(lines, golden("mock-turn", lines)) << shown(lines);

    // The model the chat took went into the preferences, and is gone again.
    QSettings after(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    EXPECT_FALSE(after.contains("preferredModel")) << test::readFile(settingsFile());
}

} // namespace
} // namespace korvanta::app
