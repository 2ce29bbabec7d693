// The chat drive in the real application: Korvanta started as a background launch on its own X
// server with a scenario, in a home of its own, running to its own end.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A key planted in the environment: it must appear in no line and no log.
const std::string plantedKey = "sk-planted0123456789abcdefPLANTED";

class ChatDrive : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "bin", "run", "config", "data", "state", "cache", "shots"}) {
            fs::create_directories(dir / folder);
        }
        ::chmod((dir / "run").c_str(), 0700);
        test::writeFile(dir / "shell", "#!/bin/sh\nfor last; do :; done\nPATH='" + (dir / "bin").string() +
                                           ":/usr/bin:/bin'\nexport PATH\nexec /bin/sh -c \"$last\"\n");
        fs::permissions(dir / "shell", fs::perms::owner_all);
        // The korvanta tool on the login PATH, of this build's version: the chats may send.
        test::writeFile(dir / "bin/korvanta",
                        "#!/bin/sh\ncase \"$1\" in\nversion) echo 'korvanta " KORVANTA_VERSION "' ;;\n"
                        "install-skill) echo '{\"harness\":\"claude\",\"written\":true}' ;;\n"
                        "skill) echo '{\"text\":\"a skill\"}' ;;\nesac\n");
        fs::permissions(dir / "bin/korvanta", fs::perms::owner_all);
        fs::create_directories(project());
        ProjectStore store(project());
        store.create();
        setID = store.createSet("Weather").id;
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(20000);
        }
    }

    fs::path project() const { return dir / "Weather"; }
    fs::path settingsFile() const { return dir / "config/Korvanta/Korvanta.conf"; }

    struct Run {
        std::vector<json> lines;  // the CHAT lines' JSON, masked
        std::vector<std::string> texts; // the CHAT lines' JSON as written
        std::string out;
        std::string log;
        int code = -1;
        bool ended = false;
    };

    // Runs a scenario to the application's own end. `masked` replaces "ms", "at", "pid" and
    // "took" with "*" and the test folder with "$DIR".
    // `scenario` nothing: the variable names a file that is not there.
    Run drive(const std::optional<std::string>& scenario, const QStringList& extra = {},
              const std::string& name = "scenario.json") {
        const fs::path file = dir / name;
        if (scenario) {
            test::writeFile(file, *scenario);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString((dir / "home").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
        env.insert("XDG_STATE_HOME", QString::fromStdString((dir / "state").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((dir / "cache").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
        env.insert("SHELL", QString::fromStdString((dir / "shell").string()));
        env.insert("PATH", QString::fromStdString((dir / "bin").string()) + ":/usr/bin:/bin");
        env.insert("KORVANTA_CHAT_DRIVE", QString::fromStdString(file.string()));
        env.insert("KORVANTA_CHAT_DRIVE_LOG", QString::fromStdString((dir / "drive.log").string()));
        env.insert("KORVANTA_CHAT_DRIVE_SHOTS", QString::fromStdString((dir / "shots").string()));
        env.insert("KORVANTA_OPENAI_API_KEY", QString::fromStdString(plantedKey));
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("KORVANTA_PERF_DRIVE");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("QSG_RENDER_LOOP", "basic");
        process.setProcessEnvironment(env);
        QStringList command{"-a", "-s", "-screen 0 1400x1000x24", QStringLiteral(KORVANTA_TEST_BIN_DIR "/Korvanta"),
                            "--background", "--project", QString::fromStdString(project().string())};
        command += extra;
        process.start("xvfb-run", command);
        Run run;
        QByteArray out;
        // The application ends by itself after its summary.
        run.ended = test::waitUntil(
            [&] {
                out += process.readAllStandardOutput();
                return process.state() == QProcess::NotRunning;
            },
            110000);
        out += process.readAllStandardOutput();
        run.out = out.toStdString();
        run.code = process.exitCode();
        if (fs::exists(dir / "drive.log")) {
            run.log = test::readFile(dir / "drive.log");
        }
        std::size_t start = 0;
        while (start < run.out.size()) {
            std::size_t end = run.out.find('\n', start);
            std::string line = run.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line.rfind("CHAT ", 0) == 0) {
                run.texts.push_back(line.substr(5));
                run.lines.push_back(masked(json::parse(line.substr(5))));
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return run;
    }

    json masked(json value) const {
        if (value.is_object()) {
            for (auto& [key, member] : value.items()) {
                if (key == "ms" || key == "at" || key == "pid" || key == "took") {
                    member = "*";
                } else {
                    member = masked(member);
                }
            }
        } else if (value.is_array()) {
            for (auto& member : value) {
                member = masked(member);
            }
        } else if (value.is_string()) {
            std::string text = value.get<std::string>();
            const std::string root = dir.path().string();
            for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root)) {
                text.replace(at, root.size(), "$DIR");
            }
            return text;
        }
        return value;
    }

    static std::vector<json> expected(const std::vector<std::string>& lines) {
        std::vector<json> values;
        for (const std::string& line : lines) {
            values.push_back(json::parse(line));
        }
        return values;
    }

    static std::string shown(const std::vector<json>& lines) {
        std::string text;
        for (const json& line : lines) {
            text += line.dump() + "\n";
        }
        return text;
    }

    // The events of a run, in order.
    static std::vector<std::string> events(const Run& run) {
        std::vector<std::string> names;
        for (const json& line : run.lines) {
            names.push_back(line.value("event", ""));
        }
        return names;
    }

    static json only(const Run& run, const std::string& event) {
        for (const json& line : run.lines) {
            if (line.value("event", "") == event) {
                return line;
            }
        }
        return nullptr;
    }

    test::AppFixture app;
    test::TempDir dir;
    std::string setID;
    QProcess process;
};

// The lines every run begins with, without its preferences.
const std::string startLine =
    R"({"event":"start","ms":"*","scenario":"$DIR/scenario.json","project":"$DIR/Weather","pid":"*","at":"*","version":")" KORVANTA_VERSION R"("})";
const std::string noDefaults =
    R"({"event":"defaults","ms":"*","saved":{"agentHarness":null,"claudePermissionMode":null,"claudeDesignSkill":null,"preferredModel":null,"preferredCodexModel":null}})";

TEST_F(ChatDrive, AnEmptyScenarioAnnouncesItselfAndQuitsOnItsOwn) {
    Run run = drive(R"({"steps": []})", {"--agent", "mock"}, "smoke.json");
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.code, 0);
    std::string start = startLine;
    start.replace(start.find("scenario.json"), 13, "smoke.json");
    EXPECT_EQ(run.lines, expected({
                             start,
                             noDefaults,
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

TEST_F(ChatDrive, ABadScenarioFileEndsTheRunWithItsReason) {
    struct Case {
        std::string text;
        bool write;
        std::string message;
    };
    const Case cases[] = {
        {"", false, "no scenario at $DIR/scenario.json"},
        {"{\"steps\": [", true, "the scenario is not JSON"},
        {"{\"name\": \"x\"}", true, "the scenario has no steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(dir / "scenario.json");
        Run run = drive(c.write ? std::optional<std::string>(c.text) : std::nullopt);
        ASSERT_TRUE(run.ended) << run.out;
        EXPECT_EQ(run.lines, expected({
                                 startLine,
                                 noDefaults,
                                 R"({"event":"error","ms":"*","message":")" + c.message + R"("})",
                                 R"({"event":"quit","ms":"*","reason":"bad scenario","working":0})",
                                 R"({"event":"summary","ms":"*","steps":0,"turns":0,"cards":0,"shots":0,"timeouts":0,"errors":[")" +
                                     c.message + R"("],"took":"*","ok":false})",
                                 R"({"event":"terminated","ms":"*"})",
                             }))
            << shown(run.lines);
    }
}

TEST_F(ChatDrive, StepsRunInOrderFailuresAreCountedAndAQuitStepEndsTheRun) {
    // A preference that existed keeps its value; one the steps set is removed again.
    {
        fs::create_directories(settingsFile().parent_path());
        QSettings settings(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
        settings.setValue("agentHarness", "claude");
        settings.setValue("onboardingDone", true);
    }
    Run run = drive(R"({"name": "steps", "steps": [
        {"do": "Wait"},
        {"seconds": 0},
        {"do": "wait", "seconds": 0},
        {"do": "dump"},
        {"do": "open"},
        {"do": "pickHarness", "harness": "codex"},
        {"do": "pickPermissionMode", "mode": "manual"},
        {"do": "send", "text": "my key is )" + plantedKey + R"("},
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
    EXPECT_EQ(run.code, 0);
    const std::vector<std::string> names = events(run);
    // Step by step: an unknown name and a missing one fail and the run goes on.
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
    EXPECT_EQ(summary["steps"], 15) << shown(run.lines);
    EXPECT_EQ(summary["shots"], 4);
    EXPECT_EQ(summary["ok"], false);
    EXPECT_EQ(summary["errors"], json(errors));
    EXPECT_EQ(only(run, "quit")["reason"], "quit step");
    // The quit step writes no stepDone, and nothing after it runs.
    int done = 0;
    for (const json& line : run.lines) {
        done += line["event"] == "stepDone" ? 1 : 0;
    }
    EXPECT_EQ(done, 14);

    // The third shot's file, named from its name, holds the window.
    const fs::path third = dir / "shots/03-a-b-c.png";
    ASSERT_TRUE(fs::exists(third)) << shown(run.lines);
    QImage window(QString::fromStdString(third.string()));
    QImage first(QString::fromStdString((dir / "shots/01-a.png").string()));
    // A name of letters, digits and hyphens goes in unchanged.
    EXPECT_TRUE(fs::exists(dir / "shots/02-x-1.png"));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window.size(), first.size());
    EXPECT_GT(window.width(), 400);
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

    // The planted key went nowhere; where it was sent it shows redacted.
    EXPECT_EQ(run.out.find(plantedKey), std::string::npos);
    EXPECT_EQ(run.log.find(plantedKey), std::string::npos);
    EXPECT_NE(run.out.find("my key is [redacted]"), std::string::npos) << run.out;

    QSettings after(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    EXPECT_EQ(after.value("agentHarness").toString(), "claude");
    EXPECT_FALSE(after.contains("claudePermissionMode"));
}

} // namespace
} // namespace korvanta::app
