#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "LoopbackServer.hpp"
#include "OtherAccount.hpp"
#include "ScriptedImageGenerator.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Generator/TileShape.hpp"
#include "core/Generator/TransparencyFix.hpp"
#include "core/Image/ImageProbe.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::ToolRun;

// A project with the tool's own home, a scripted `codex` first on PATH, and the images it draws.
class RenderCommandsTest : public ::testing::Test {
protected:
    RenderCommandsTest() {
        fs::create_directories(project);
        fs::create_directories(home);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "log");
        fs::create_directories(dir / "codex-home");
        test::writeFile(dir / "clear.png", test::tileRender(true));
        test::writeFile(dir / "opaque.png", test::tileRender(false));
        environment = ToolRun::environment(home, (dir / "bin").string() + ":/usr/bin:/bin");
        environment["CODEX_HOME"] = (dir / "codex-home").string();
        environment["SHELL"] = "/nonexistent/shell";
        environment["LOG"] = (dir / "log").string();
        environment["SRC"] = dir.path().string();
        environment["PROJECT"] = project.string();
        EXPECT_EQ(korvanta({"init"}).status, 0);
    }

    // The stand-in draws the named picture into Codex's images folder for thread T1, after
    // noting which job markers it saw.
    void codexDraws(const std::string& picture) {
        const std::string script =
            "#!/bin/sh\n"
            "ls \"$PROJECT/.korvanta/.jobs\" > \"$LOG/jobs-seen\"\n"
            "cat \"$PROJECT\"/.korvanta/.jobs/*.json > \"$LOG/marker\"\n"
            "mkdir -p \"$CODEX_HOME/generated_images/T1\"\n"
            "cp \"$SRC/" + picture + "\" \"$CODEX_HOME/generated_images/T1/one.png\"\n"
            "echo '{\"type\":\"thread.started\",\"thread_id\":\"T1\"}'\n"
            "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"DONE\"}}'\n"
            "echo '{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":3,\"output_tokens\":4}}'\n";
        test::writeFile(dir / "bin" / "codex", script);
        ::chmod((dir / "bin" / "codex").c_str(), 0755);
    }

    void useServer(const LoopbackServer& server) {
        ImageSettings settings;
        settings.provider = ImageProvider::custom;
        settings.baseURL = server.url("/v1");
        settings.setModel("img-1", ImageProvider::custom);
        settings.save(environment);
        environment["KORVANTA_CUSTOM_API_KEY"] = "sk-loopback";
    }

    ToolRun korvanta(const std::vector<std::string>& words, const std::string& input = {}) {
        return ToolRun::run(words, project, environment, input);
    }

    // No job marker is left (a render that failed leaves word of why beside where its marker was).
    bool jobsEmpty() const {
        fs::path jobs = project / ".korvanta/.jobs";
        if (!fs::exists(jobs)) {
            return true;
        }
        for (const auto& entry : fs::directory_iterator(jobs)) {
            if (entry.path().extension() != ".failed") {
                return false;
            }
        }
        return true;
    }

    nlohmann::json iconRecord(const std::string& slug) const {
        return nlohmann::json::parse(test::readFile(project / ".korvanta/sets/set-001" / slug / "icon.json"));
    }

    test::TempDir dir;
    fs::path project = dir / "app";
    fs::path home = dir / "home";
    Environment environment;
};

std::string imageAnswer(const std::string& png) {
    return "{\"data\":[{\"b64_json\":\"" + Base64::encode(png) + "\"}]}";
}

// CODEX_HOME is read as Codex reads it: a quoted "~/codex-home" is a folder named "~" where Codex
// starts (the tool's folder, the project's), and the images it drew are looked for there, not in
// the home folder.
TEST_F(RenderCommandsTest, CodexsImagesAreFoundInItsHomeAsCodexReadsIt) {
    environment["CODEX_HOME"] = "~/codex-home";
    fs::create_directories(project / "~" / "codex-home");
    fs::create_directories(home / "codex-home");
    codexDraws("clear.png");
    ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "A glass sun"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::is_regular_file(project / ".korvanta/sets/set-001/sun/icon.png"));
    EXPECT_TRUE(fs::is_empty(home / "codex-home"));
}

TEST_F(RenderCommandsTest, GenerateReadsThePromptFromStandardInputAndHoldsAMarkerWhileDrawing) {
    codexDraws("clear.png");
    ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "-"},
                           "A glass sun over a calm sea\nwith soft light\n");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path image = project / ".korvanta/sets/set-001/sun/icon.png";
    EXPECT_EQ(ran.out.rfind("set-001/sun \"Sun\": " + image.string() + " (1254\u00d71254, transparent; codex-image-gen ",
                            0),
              0u)
        << ran.out;

    // While codex drew, exactly one marker was there, for this icon; none is left.
    std::string seen = test::readFile(dir / "log" / "jobs-seen");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;
    auto marker = nlohmann::json::parse(test::readFile(dir / "log" / "marker"));
    EXPECT_EQ(marker.size(), 8u) << marker.dump();
    EXPECT_EQ(marker["mode"], "generate");
    EXPECT_EQ(marker["set"], "set-001");
    EXPECT_EQ(marker["slug"], "sun");
    EXPECT_EQ(marker["title"], "Sun");
    EXPECT_EQ(marker["hostPID"], nullptr);
    EXPECT_TRUE(marker["pid"].is_number_integer());
    EXPECT_EQ(marker["id"].get<std::string>().rfind("g-", 0), 0u);
    EXPECT_EQ(seen, marker["id"].get<std::string>() + ".json\n");
    EXPECT_TRUE(jobsEmpty());

    auto record = iconRecord("sun");
    EXPECT_EQ(record["prompt"], "A glass sun over a calm sea\nwith soft light");
    EXPECT_EQ(record["title"], "Sun");
    EXPECT_EQ(record["generator"]["tool"], "codex-image-gen");
    EXPECT_EQ(record["image"], (nlohmann::json{{"width", 1254}, {"height", 1254}, {"alpha", true}}));
    auto probe = ImageProbe::read(image);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isTransparent);

    // The same slug again is refused before anything is drawn.
    fs::remove(dir / "log" / "jobs-seen");
    ToolRun again = korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "again"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.lastErrorLine(),
              "Could not render set-001/sun: Icon set-001/sun already exists; pick a new slug or replace it");
    EXPECT_FALSE(fs::exists(dir / "log" / "jobs-seen"));
}

TEST_F(RenderCommandsTest, AnOpaqueRenderIsFixedAndTheAttemptsLandInTheRecord) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        bool edit = request.path.find("edits") != std::string::npos &&
                    request.body.find(std::string(TransparencyFix::prompt).substr(0, 40)) != std::string::npos;
        return LoopbackServer::Response{200, {}, imageAnswer(test::tileRender(!edit ? false : true))};
    });
    useServer(server);
    ToolRun drawn = korvanta({"generate", "--set", "set-001", "--slug", "moon", "--background", "opaque", "--prompt",
                              "a moon", "--json"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    auto reply = nlohmann::json::parse(drawn.out);
    ASSERT_EQ(reply["icons"].size(), 1u);
    EXPECT_EQ(reply["icons"][0]["id"], "set-001/moon");
    EXPECT_EQ(reply["icons"][0]["alpha"], false);
    EXPECT_EQ(reply["icons"][0]["generator"], (nlohmann::json{{"tool", "custom-images"}, {"model", "img-1"}}));
    EXPECT_EQ(reply["failed"], nlohmann::json::array());
    EXPECT_EQ(reply["model"], "img-1");
    EXPECT_FALSE(iconRecord("moon")["image"]["alpha"].get<bool>());

    ToolRun fixed = korvanta({"fix", "set-001/moon"});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    const fs::path image = project / ".korvanta/sets/set-001/moon/icon.png";
    EXPECT_EQ(fixed.out.rfind("Fixed set-001/moon: transparent after a transparency edit (1 attempt, ", 0), 0u)
        << fixed.out;
    auto record = iconRecord("moon");
    EXPECT_EQ(record["image"]["alpha"], true);
    ASSERT_EQ(record["fixAttempts"].size(), 1u);
    EXPECT_EQ(record["fixAttempts"][0]["kind"], "transparency-edit");
    EXPECT_EQ(record["fixAttempts"][0]["transparent"], true);
    EXPECT_TRUE(record["fixAttempts"][0]["seconds"].is_number());
    auto probe = ImageProbe::read(image);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isTransparent);
    EXPECT_TRUE(jobsEmpty());
    // The key went to the loopback server only in its header, and was never printed.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.at("authorization"), "Bearer sk-loopback");
    }
    EXPECT_EQ((drawn.out + drawn.err + fixed.out + fixed.err).find("sk-loopback"), std::string::npos);

    // A second fix finds the image transparent and changes nothing.
    ToolRun again = korvanta({"fix", "set-001/moon"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "set-001/moon is already transparent: " + image.string() + "\n");
    EXPECT_EQ(iconRecord("moon")["fixAttempts"].size(), 1u);
}

TEST_F(RenderCommandsTest, AUsageLimitExitsFourWithTheLimitText) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        return LoopbackServer::Response{402, {}, R"({"error":{"message":"no credit left"}})"};
    });
    useServer(server);
    ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", "star", "--count", "2", "--prompt", "a star"});
    EXPECT_EQ(ran.status, 4) << ran.err;
    EXPECT_EQ(ran.out, "");
    auto limit = RenderLimit::current(environment, std::chrono::system_clock::now());
    ASSERT_TRUE(limit) << "the limit is recorded for the application's banner";
    EXPECT_EQ(limit->note, "no credit left");
    EXPECT_EQ(ran.lastErrorLine(), limit->message(std::chrono::system_clock::now()));
    EXPECT_TRUE(jobsEmpty());
    EXPECT_FALSE(fs::exists(project / ".korvanta/sets/set-001/star-1"));
    // Each variant left word of the limit for the application to tell.
    const auto words = ProjectStore(project).takeJobFailures(std::chrono::minutes(1));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].marker.slug, "star-1");
    EXPECT_EQ(words[1].marker.slug, "star-2");
    EXPECT_NE(words[0].reason.find("no credit left"), std::string::npos) << words[0].reason;

    // The next render notes the recorded limit and tries anyway.
    ToolRun next = korvanta({"generate", "--set", "set-001", "--slug", "star", "--prompt", "a star"});
    EXPECT_EQ(next.status, 4);
    EXPECT_NE(next.err.find("NOTE: a limit was recorded earlier; trying anyway: "), std::string::npos) << next.err;
}

TEST_F(RenderCommandsTest, ASignalRemovesTheMarkerAndStopsTheRender) {
    // The stand-in notes its pid and that it saw the marker, then stops the tool that runs it
    // and waits to be stopped in turn.
    test::writeFile(dir / "bin" / "codex",
                    "#!/bin/sh\n"
                    "echo $$ > \"$LOG/codex-pid\"\n"
                    "ls \"$PROJECT/.korvanta/.jobs\" > \"$LOG/jobs-seen\"\n"
                    "kill -TERM $PPID\n"
                    "exec sleep 300\n");
    ::chmod((dir / "bin" / "codex").c_str(), 0755);
    ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "a sun"});
    EXPECT_EQ(ran.status, 143) << ran.err;
    EXPECT_FALSE(test::readFile(dir / "log" / "jobs-seen").empty());
    EXPECT_TRUE(jobsEmpty());
    EXPECT_FALSE(fs::exists(project / ".korvanta/sets/set-001/sun"));
    // The tool sends the stop before it ends; the child takes it in its own time.
    const auto pid = std::stoi(test::readFile(dir / "log" / "codex-pid"));
    const auto stopped = [pid] {
        auto info = ProcessTree::info(pid);
        return !info || info->zombie || info->comm != "sleep";
    };
    for (int tries = 0; tries < 300 && !stopped(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stopped()) << "the render's child was stopped";
}

TEST_F(RenderCommandsTest, BadRequestsAreRefusedBeforeAnythingIsDrawn) {
    codexDraws("clear.png");
    test::writeFile(dir / "ref.png", test::tileRender(true));
    struct Case {
        std::vector<std::string> words;
        std::string input;
        int status;
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {{"--slug", "sun", "--prompt", "x"}, "", 2, "korvanta generate: --set and --slug are needed"},
        {{"--set", "set-001", "--slug", "Sun!", "--prompt", "x"}, "", 2, "korvanta generate: icon slug \"Sun!\""},
        {{"--set", "set-001", "--slug", "sun"}, "", 2, "korvanta generate: A prompt is needed"},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "-"}, "  \n", 2, "korvanta generate: A prompt is empty"},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--count", "0"}, "", 2,
         "korvanta generate: --count must be at least 1"},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--ref", "missing.png"}, "", 2,
         "korvanta generate: reference image not found: "},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--ref", "ref.png", "--ref", "ref.png", "--ref",
          "ref.png", "--ref", "ref.png", "--ref", "ref.png", "--ref", "ref.png"},
         "", 2, "korvanta generate: a render takes at most 5 reference images"},
        {{"--set", "set-002", "--slug", "sun", "--prompt", "x"}, "", 1, "Could not render set-002/sun: "},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--parent", "set-001/ghost"}, "", 1,
         "Could not render set-001/sun: Parent icon set-001/ghost does not exist"},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--provider", "paint"}, "", 2,
         "korvanta generate: --provider must be codex, openai, openrouter or custom"},
        {{"--set", "set-001", "--slug", "sun", "--prompt", "x", "--provider", "openai"}, "", 5,
         "Could not render set-001/sun: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        std::vector<std::string> words{"generate"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        ToolRun inProject = korvanta(words, c.input);
        EXPECT_EQ(inProject.status, c.status) << inProject.err;
        EXPECT_EQ(inProject.lastErrorLine().rfind(c.lastLine, 0), 0u) << inProject.err;
        EXPECT_FALSE(fs::exists(dir / "log" / "jobs-seen")) << "codex was started";
        EXPECT_TRUE(jobsEmpty());
    }
}

// One render against a loopback images server that misbehaves in one way, run as the agent runs
// it: the wall time against the budget, the tries the server saw, the exit status and the last line.
struct BudgetRow {
    std::string name;
    LoopbackServer::Response answer;
    bool closed;  // nobody listens at the address
    std::vector<std::string> words;
    double budget;
    int status;
    std::size_t tries;
    std::string lastLine;  // {where} stands for "Custom endpoint (127.0.0.1:<port>)"
};

// An answer that never ends: a byte every half second for as long as anyone listens.
LoopbackServer::Response trickle() {
    LoopbackServer::Response answer{200, {{"Content-Type", "application/json"}}, ""};
    answer.stream = [](const LoopbackServer::Response::Send& send) {
        for (int i = 0; i < 240 && send(i == 0 ? "{" : " "); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    };
    return answer;
}

const std::vector<BudgetRow>& budgetRows() {
    static const std::vector<BudgetRow> rows = [] {
        const std::string image = imageAnswer(test::tileRender(true));
        return std::vector<BudgetRow>{
            {"hang", {200, {}, image, 60}, false, {"--budget", "8"}, 8, 75, 1,
             "Could not render set-001/{slug}: {where} did not answer before the time budget ran out (--budget 8 s)"},
            {"hangShortTries", {200, {}, image, 60}, false, {"--timeout", "1", "--budget", "12"}, 12, 1, 2,
             "Could not render set-001/{slug}: {where} did not answer in 1 s (2 tries); the time budget "
             "leaves no room to try again"},
            {"trickle", trickle(), false, {"--budget", "8"}, 8, 75, 1,
             "Could not render set-001/{slug}: {where} did not answer before the time budget ran out (--budget 8 s)"},
            {"slow", {200, {}, image, 2}, false, {"--budget", "10"}, 10, 0, 1, ""},
            {"unauthorized", {401, {}, R"({"error":{"message":"Incorrect API key"}})"}, false, {"--budget", "10"}, 10, 5, 1,
             "Could not render set-001/{slug}: Custom endpoint rejected the key in KORVANTA_CUSTOM_API_KEY. "
             "Check that variable where korvanta runs."},
            {"serverError", {500, {}, "{}"}, false, {"--budget", "12"}, 12, 1, 2,
             "Could not render set-001/{slug}: Custom endpoint answered 500 after 2 tries: no reason given; the "
             "time budget leaves no room to try again"},
            {"closedPort", {}, true, {"--budget", "12"}, 12, 1, 0,
             "Could not render set-001/{slug}: Custom endpoint couldn't be reached: Could not connect to the "
             "server; the time budget leaves no room to try again"},
        };
    }();
    return rows;
}

class BudgetTest : public RenderCommandsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BudgetTest, EveryCallEndsWithinItsBudget) {
    const BudgetRow& row = budgetRows()[GetParam()];
    environment["KORVANTA_CUSTOM_API_KEY"] = "sk-loopback";
    // What starting and ending the tool costs on this machine now: the budget counts from the
    // tool's start of work, the wall time from the outside.
    const auto versionStart = std::chrono::steady_clock::now();
    ASSERT_EQ(korvanta({"version"}).status, 0);
    const double overhead = std::chrono::duration<double>(std::chrono::steady_clock::now() - versionStart).count();

    LoopbackServer server([&row](const LoopbackServer::Request&) { return row.answer; });
    const std::string base = row.closed ? LoopbackServer::closedURL("/v1") : server.url("/v1");
    const std::string where = "Custom endpoint (" + base.substr(7, base.size() - 10) + ")";
    std::string slug;
    for (char c : row.name) {
        slug += std::isupper(static_cast<unsigned char>(c)) ? std::string("-") + static_cast<char>(std::tolower(c))
                                                             : std::string(1, c);
    }
    std::vector<std::string> words{"generate", "--set", "set-001", "--slug", slug, "--prompt", "a lamp",
                                   "--base-url", base, "--model", "img-1"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    const auto start = std::chrono::steady_clock::now();
    ToolRun ran = korvanta(words);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t tries = server.requests().size();

    char line[160];
    std::snprintf(line, sizeof line, "%-15s budget %3.0f s  took %5.1f s (start and end %3.1f s)  tries %zu  exit %d\n",
                  row.name.c_str(), row.budget, seconds, overhead, tries, ran.status);
    test::writeFile(test::outputPath("cli/budget") / (row.name + ".txt"), line);
    EXPECT_EQ(ran.status, row.status) << ran.err;
    EXPECT_EQ(tries, row.tries);
    std::string expected = row.lastLine;
    for (const auto& [mark, text] : {std::pair<std::string, std::string>{"{where}", where}, {"{slug}", slug}}) {
        if (auto at = expected.find(mark); at != std::string::npos) {
            expected.replace(at, mark.size(), text);
        }
    }
    if (!expected.empty()) {
        // A call that does not succeed ends with the budget, give or take two seconds.
        EXPECT_LE(seconds, row.budget + 2 + overhead) << "the call outlived its budget";
        EXPECT_EQ(ran.lastErrorLine(), expected) << ran.err;
    } else {
        EXPECT_TRUE(fs::exists(project / ".korvanta/sets/set-001" / slug / "icon.json"))
            << "a whole try fitted the budget: " << ran.err;
    }
    EXPECT_EQ(ran.err.find("sk-loopback"), std::string::npos);
    EXPECT_TRUE(jobsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, BudgetTest, ::testing::Range<std::size_t>(0, 7),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return budgetRows()[info.param].name; });

TEST_F(RenderCommandsTest, TwoRendersOfOneSlugSendOneRequest) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        return LoopbackServer::Response{200, {}, imageAnswer(test::tileRender(true)), 2};
    });
    useServer(server);
    ToolRun first;
    std::thread firstRun([&] { first = korvanta({"generate", "--set", "set-001", "--slug", "twin", "--prompt", "a twin"}); });
    // The second starts once the first holds its marker.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (jobsEmpty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ToolRun second = korvanta({"generate", "--set", "set-001", "--slug", "twin", "--prompt", "a twin too"});
    firstRun.join();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.lastErrorLine().rfind("Could not render set-001/twin: Icon set-001/twin is being rendered by "
                                           "another korvanta run (pid ",
                                           0),
              0u)
        << second.err;
    EXPECT_EQ(server.requests().size(), 1u) << "only one render paid";
    EXPECT_EQ(iconRecord("twin")["prompt"], "a twin");
    EXPECT_TRUE(jobsEmpty());
}

TEST_F(RenderCommandsTest, TheProviderFlagsCombineInAnyOrder) {
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<std::string> models;
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        std::lock_guard guard(lock);
        models.push_back(nlohmann::json::parse(request.body).value("model", ""));
        ++calls;
        return LoopbackServer::Response{200, {}, imageAnswer(test::tileRender(true))};
    });
    environment["KORVANTA_CUSTOM_API_KEY"] = "sk-loopback";
    const std::string base = server.url("/v1");
    ToolRun modelLast = korvanta({"generate", "--set", "set-001", "--slug", "a", "--prompt", "x", "--base-url", base,
                                  "--model", "m-late"});
    ASSERT_EQ(modelLast.status, 0) << modelLast.err;
    ToolRun modelFirst = korvanta({"generate", "--set", "set-001", "--slug", "b", "--prompt", "x", "--model", "m-early",
                                   "--base-url", base});
    ASSERT_EQ(modelFirst.status, 0) << modelFirst.err;
    EXPECT_EQ(models, (std::vector<std::string>{"m-late", "m-early"}));
    EXPECT_EQ(iconRecord("b")["generator"], (nlohmann::json{{"tool", "custom-images"}, {"model", "m-early"}}));

    ToolRun bad = korvanta({"generate", "--set", "set-001", "--slug", "c", "--prompt", "x", "--base-url", "notaurl"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.lastErrorLine(),
              "korvanta generate: --base-url must be an http or https URL, not \"notaurl\" (see 'korvanta generate "
              "--help')");

    // No image.json and no key: the message names what to do, not a file that does not exist.
    environment.erase("KORVANTA_CUSTOM_API_KEY");
    ToolRun noKey = korvanta({"generate", "--set", "set-001", "--slug", "d", "--prompt", "x", "--base-url", base});
    EXPECT_EQ(noKey.status, 5);
    EXPECT_EQ(noKey.lastErrorLine(), "Could not render set-001/d: No Custom endpoint key reaches korvanta: set "
                                     "KORVANTA_CUSTOM_API_KEY, or keep the key in Korvanta's key file or keyring with "
                                     "the app open (its settings have no row for it).");
    ToolRun noURL = korvanta({"generate", "--set", "set-001", "--slug", "d", "--prompt", "x", "--provider", "custom"});
    EXPECT_EQ(noURL.status, 5);
    EXPECT_EQ(noURL.lastErrorLine(), "Could not render set-001/d: The custom image provider needs a baseURL: set "
                                     "\"baseURL\" in " + (home / ".config/korvanta/image.json").string() +
                                     ", or pass --base-url");
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(RenderCommandsTest, RefitConformsATransparentIconAndStoresItAgain) {
    codexDraws("clear.png");
    ASSERT_EQ(korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "a sun"}).status, 0);
    const fs::path folder = project / ".korvanta/sets/set-001/sun";
    // The raw render is swapped for another transparent one: a refit stores that one conformed.
    const auto before = test::readFile(folder / "icon.png");
    test::writeFile(folder / "raw.png", test::tileRender(true, 0xC05020FFu));
    ToolRun refit = korvanta({"fix", "set-001/sun", "--refit", "--json"});
    ASSERT_EQ(refit.status, 0) << refit.err;
    auto reply = nlohmann::json::parse(refit.out);
    EXPECT_EQ(reply["fixed"], true);
    EXPECT_EQ(reply["refitted"], true);
    EXPECT_EQ(reply["fixAttempts"], nlohmann::json::array());
    EXPECT_NE(test::readFile(folder / "icon.png"), before) << "the refit was stored";
    auto probe = ImageProbe::read(folder / "icon.png");
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isTransparent);
    ToolRun text = korvanta({"fix", "set-001/sun", "--refit"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "Refitted set-001/sun: conformed to the tile and stored again: " + (folder / "icon.png").string() + "\n");
    EXPECT_TRUE(jobsEmpty());
}

TEST_F(RenderCommandsTest, TheTemplateGoesWithTransparentRendersAndTheirRerolls) {
    std::mutex lock;
    std::vector<std::string> prompts;
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        if (request.path.find("models") != std::string::npos) {
            return LoopbackServer::Response{404, {}, ""};
        }
        std::lock_guard guard(lock);
        const auto body = nlohmann::json::parse(request.body);
        prompts.push_back(body.value("prompt", ""));
        // Opaque every time until the third image (the reroll) comes back transparent.
        return LoopbackServer::Response{200, {}, imageAnswer(test::tileRender(prompts.size() == 3))};
    });
    useServer(server);
    ToolRun opaque = korvanta({"generate", "--set", "set-001", "--slug", "poster", "--background", "opaque", "--prompt",
                               "a poster"});
    ASSERT_EQ(opaque.status, 0) << opaque.err;
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], "a poster") << "no transparent surround is asked of an opaque icon";

    prompts.clear();
    ToolRun fixed = korvanta({"generate", "--set", "set-001", "--slug", "lamp", "--prompt", "a lamp"});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0], "a lamp\n\n" + TileShape::templateNote(1));
    EXPECT_EQ(prompts[1], std::string(TransparencyFix::prompt));
    EXPECT_EQ(prompts[2], prompts[0]) << "the reroll asks as the render did, template note included";
    EXPECT_EQ(iconRecord("lamp")["fixAttempts"][1]["kind"], "reroll");
}

TEST_F(RenderCommandsTest, ScratchFoldersGoWithTheirRun) {
    environment["TMPDIR"] = (dir / "tmp").string();
    fs::create_directories(dir / "tmp");
    const fs::path scratch = dir / "tmp" / ("korvanta-" + std::to_string(::getuid()));
    fs::create_directories(scratch);
    ::chmod(scratch.c_str(), 0700);
    // A folder of a run that ended without removing it, and one of a run still going (this test).
    pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const fs::path stale = scratch / ("korvanta-gen-" + std::to_string(ended) + "-" + std::to_string(now) + "-abcdef");
    const fs::path live = scratch / ("codex-imagegen-" + std::to_string(::getpid()) + "-" + std::to_string(now) + "-ghijkl");
    fs::create_directories(stale);
    fs::create_directories(live);

    // The stand-in stops the tool in the middle of the render.
    test::writeFile(dir / "bin" / "codex",
                    "#!/bin/sh\n"
                    "ls \"$TMPDIR/korvanta-$(id -u)\" > \"$LOG/scratch-seen\"\n"
                    "kill -TERM $PPID\n"
                    "exec sleep 300\n");
    ::chmod((dir / "bin" / "codex").c_str(), 0755);
    ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", "sun", "--prompt", "a sun"});
    EXPECT_EQ(ran.status, 143) << ran.err;
    const std::string seen = test::readFile(dir / "log" / "scratch-seen");
    EXPECT_NE(seen.find("korvanta-gen-"), std::string::npos) << "the render had its work folder: " << seen;
    EXPECT_EQ(seen.find(stale.filename().string()), std::string::npos) << "the ended run's folder was swept first";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{live.filename().string()}) << "the stopped run took its folders along";
    EXPECT_TRUE(jobsEmpty());
}

// With the scratch folder's usual name taken by another account in the shared folder, a run makes
// one private folder of its own there, keeps everything it makes in it (the render's work folder
// and Codex's), and removes it when it ends: by itself, or stopped by a signal.
TEST_F(RenderCommandsTest, WithTheScratchNameTakenARunUsesOneFolderOfItsOwnAndLeavesNone) {
    test::OtherAccount neighbour;
    if (!neighbour.made()) {
        GTEST_SKIP() << neighbour.why();
    }
    const fs::path tmp = dir / "tmp";
    environment["TMPDIR"] = tmp.string();
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    const fs::path usual = tmp / ("korvanta-" + std::to_string(::getuid()));
    fs::create_directories(usual);
    ASSERT_EQ(::chown(usual.c_str(), neighbour.uid(), neighbour.gid()), 0);
    // What lies in the shared folder while Codex draws.
    const std::string look = "find \"$TMPDIR\" -mindepth 1 -maxdepth 2 | sort > \"$LOG/tmp-seen\"\n";
    struct Case {
        const char* name;
        std::string codex;
        int status;
    };
    for (const Case& c : {Case{"a render that ends by itself",
                               "#!/bin/sh\n" + look +
                                   "mkdir -p \"$CODEX_HOME/generated_images/T1\"\n"
                                   "cp \"$SRC/clear.png\" \"$CODEX_HOME/generated_images/T1/one.png\"\n"
                                   "echo '{\"type\":\"thread.started\",\"thread_id\":\"T1\"}'\n"
                                   "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"DONE\"}}'\n"
                                   "echo '{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":3,\"output_tokens\":4}}'\n",
                               0},
                          Case{"a render stopped by a signal", "#!/bin/sh\n" + look + "kill -TERM $PPID\nexec sleep 300\n",
                               143}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "log" / "tmp-seen");
        test::writeFile(dir / "bin" / "codex", c.codex);
        ::chmod((dir / "bin" / "codex").c_str(), 0755);
        const std::string slug = c.status == 0 ? "sun" : "moon";
        ToolRun ran = korvanta({"generate", "--set", "set-001", "--slug", slug, "--prompt", "a " + slug});
        EXPECT_EQ(ran.status, c.status) << ran.err;

        std::vector<std::string> own;
        std::vector<std::string> inside;
        std::istringstream seen(test::readFile(dir / "log" / "tmp-seen"));
        for (std::string line; std::getline(seen, line);) {
            const fs::path entry(line);
            if (entry == usual) {
                continue;
            }
            if (entry.parent_path() == tmp) {
                own.push_back(entry.filename().string());
            } else {
                inside.push_back(entry.filename().string());
            }
        }
        ASSERT_EQ(own.size(), 1u) << "one folder of the run's own: " << test::readFile(dir / "log" / "tmp-seen");
        EXPECT_EQ(own[0].rfind(usual.filename().string() + "-", 0), 0u) << own[0];
        ASSERT_EQ(inside.size(), 2u) << test::readFile(dir / "log" / "tmp-seen");
        EXPECT_EQ(inside[0].rfind("codex-imagegen-", 0), 0u) << inside[0];
        EXPECT_EQ(inside[1].rfind("korvanta-gen-", 0), 0u) << inside[1];

        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            left.push_back(entry.path());
        }
        EXPECT_EQ(left, std::vector<fs::path>{usual}) << "the run's own folder went with it";
    }
}

} // namespace
} // namespace korvanta::cli
