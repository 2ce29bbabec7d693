#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "LoopbackServer.hpp"
#include "ScriptedImageGenerator.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Generator/Base64.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "core/Generator/RenderLimit.hpp"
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

    bool jobsEmpty() const {
        fs::path jobs = project / ".korvanta/.jobs";
        return !fs::exists(jobs) || fs::is_empty(jobs);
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
    const auto pid = std::stoi(test::readFile(dir / "log" / "codex-pid"));
    auto info = ProcessTree::info(pid);
    EXPECT_TRUE(!info || info->zombie || info->comm != "sleep") << "the render's child was stopped";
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

} // namespace
} // namespace korvanta::cli
