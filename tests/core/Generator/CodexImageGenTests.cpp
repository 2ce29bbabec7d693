#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestImages.hpp"
#include "TestSupport.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Generator/CodexExecReport.hpp"
#include "core/Generator/CodexImageGen.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "core/Image/PNGCodec.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// A scripted stand-in for `codex`, first on PATH: it records its arguments (NUL-separated, one
// file per call) and its environment, then runs the case's script body.
struct CodexStandIn {
    test::TempDir dir;
    std::vector<std::string> notes;
    Environment environment;

    explicit CodexStandIn(const std::string& body) {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "codex-home");
        test::writeFile(dir / "a.png", PNGCodec::encode(test::solidBitmap(8, 8, 0xFF0000FFu)));
        test::writeFile(dir / "b.png", PNGCodec::encode(test::solidBitmap(8, 8, 0x00FF00FFu)));
        const std::string script = "#!/bin/sh\n"
                                   "n=$(ls \"$LOG\" | grep -c '^args-')\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$LOG/args-$n\"\n"
                                   "env > \"$LOG/env-$n\"\n"
                                   "IMAGES=\"$CODEX_HOME/generated_images\"\n" +
                                   body + "\n";
        test::writeFile(dir / "bin" / "codex", script);
        ::chmod((dir / "bin" / "codex").c_str(), 0755);
        fs::create_directories(dir / "log");
        environment = {
            {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
            {"CODEX_HOME", (dir / "codex-home").string()},
            {"KORVANTA_STATE_DIR", (dir / "state").string()},
            {"TMPDIR", dir.path().string()},
            {"SHELL", "/nonexistent/shell"},
            {"LOG", (dir / "log").string()},
            {"SRC", dir.path().string()},
            {"KORVANTA_OPENAI_API_KEY", "sk-secret"},
            {"KORVANTA_CUSTOM_API_KEY", "sk-other"},
            {"KORVANTA_KEEP", "kept"},
        };
    }

    CodexImageGen generator() {
        return CodexImageGen(environment, [this](const std::string& note) { notes.push_back(note); });
    }

    ImageRequest request(std::int64_t count = 1) {
        ImageRequest r;
        r.prompt = "a lighthouse";
        r.count = count;
        r.timeout = 30;
        r.outputDir = dir / "out";
        return r;
    }

    std::vector<std::string> arguments(int call) const {
        const std::string raw = test::readFile(dir / "log" / ("args-" + std::to_string(call)));
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
            args.push_back(raw.substr(start, end - start));
        }
        return args;
    }
    std::size_t calls() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir / "log")) {
            n += entry.path().filename().string().rfind("args-", 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// Stages a.png (older) and b.png (newer) for thread T1 and reports the thread.
const char* stageTwo = "mkdir -p \"$IMAGES/T1\"\n"
                       "cp \"$SRC/b.png\" \"$IMAGES/T1/b.png\"; cp \"$SRC/a.png\" \"$IMAGES/T1/a.PNG\"\n"
                       "echo notes > \"$IMAGES/T1/readme.txt\"\n"
                       "touch -d @1700000000 \"$IMAGES/T1/a.PNG\"; touch -d @1700000100 \"$IMAGES/T1/b.png\"\n"
                       "echo '{\"type\":\"thread.started\",\"thread_id\":\"T1\"}'\n"
                       "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"DONE\"}}'\n"
                       "echo '{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":3,\"output_tokens\":4}}'\n";

std::string failureText(const std::function<void()>& action, ImageFailure::Kind* kind = nullptr) {
    try {
        action();
    } catch (const ImageFailure& failure) {
        if (kind != nullptr) {
            *kind = failure.kind();
        }
        return failure.description();
    }
    return "(no failure)";
}

TEST(CodexImageGen, CopiesTheStagedImagesInOrderWithTheExactArguments) {
    CodexStandIn codex(stageTwo);
    const ImageResult result = codex.generator().run(codex.request(2));
    ASSERT_EQ(result.images.size(), 2u);
    EXPECT_EQ(result.images[0], codex.dir / "out" / "image-1.png");
    EXPECT_EQ(result.images[1], codex.dir / "out" / "image-2.png");
    EXPECT_EQ(test::readFile(result.images[0]), test::readFile(codex.dir / "a.png"));
    EXPECT_EQ(test::readFile(result.images[1]), test::readFile(codex.dir / "b.png"));
    EXPECT_EQ(result.model, "gpt-6-luna");
    EXPECT_EQ(result.threadID, "T1");
    EXPECT_EQ(result.messages, std::vector<std::string>{"DONE"});
    EXPECT_EQ(result.usage, (ImageUsage{3, 0, 4}));
    EXPECT_TRUE(codex.notes.empty());

    const auto args = codex.arguments(0);
    ASSERT_EQ(args.size(), 15u);
    const std::vector<std::string> head = {"exec", "--ignore-user-config", "--skip-git-repo-check", "--ephemeral",
                                           "--sandbox", "read-only", "--json",
                                           "-m", "gpt-6-luna", "-c", "model_reasoning_effort=\"low\"", "-C"};
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 12), head);
    // Codex 0.177 calls a second -c deprecated: one override at most.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-c"), 1);
    EXPECT_EQ(fs::path(args[12]).filename().string().rfind("codex-imagegen-", 0), 0u);
    EXPECT_FALSE(fs::exists(args[12])); // the work folder is gone afterwards
    EXPECT_EQ(args[13], "--");
    EXPECT_EQ(args[14], CodexImageGen::instruction("a lighthouse", 2, {}));

    // The child ran the absolute path with a cleaned PATH and without any API key variable.
    const std::string env = test::readFile(codex.dir / "log" / "env-0");
    EXPECT_EQ(env.find("KORVANTA_OPENAI_API_KEY"), std::string::npos);
    EXPECT_EQ(env.find("KORVANTA_CUSTOM_API_KEY"), std::string::npos);
    EXPECT_NE(env.find("KORVANTA_KEEP=kept"), std::string::npos);
    EXPECT_NE(env.find("PATH=" + (codex.dir / "bin").string() + ":/usr/bin:/bin\n"), std::string::npos);
}

TEST(CodexImageGen, RetriesARejectedModelOnceWithTheDefault) {
    CodexStandIn codex(std::string("case \" $* \" in *\" -m \"*) echo 'error: The Model gpt-6-luna Does Not Exist' >&2; exit 1;; esac\n") +
                       stageTwo);
    const ImageResult result = codex.generator().run(codex.request(2));
    EXPECT_EQ(result.model, "default");
    EXPECT_EQ(codex.notes,
              std::vector<std::string>{"NOTE: model gpt-6-luna rejected, retrying with the Codex default model"});
    ASSERT_EQ(codex.calls(), 2u);
    const auto second = codex.arguments(1);
    EXPECT_EQ(std::find(second.begin(), second.end(), "-m"), second.end());
    EXPECT_EQ(std::find(second.begin(), second.end(), "-c"), second.end()) << "the default takes no override";
    EXPECT_EQ(second.size(), 11u);
}

TEST(CodexImageGen, AUsageLimitIsRecordedAndNotRetried) {
    CodexStandIn codex("echo 'ERROR: {\"error\":{\"type\":\"usage_limit_reached\",\"plan_type\":\"plus\",\"resets_in_seconds\":3600}} model unknown' >&2\nexit 1");
    ImageFailure::Kind kind{};
    failureText([&] { codex.generator().run(codex.request()); }, &kind);
    EXPECT_EQ(kind, ImageFailure::Kind::limit);
    EXPECT_EQ(codex.calls(), 1u);
    const auto limit = RenderLimit::current(codex.environment, StateCoding::now());
    ASSERT_TRUE(limit.has_value());
    EXPECT_EQ(limit->provider, "codex");
    EXPECT_EQ(limit->plan, "plus");
}

TEST(CodexImageGen, ExitStatusAloneDecidesNothing) {
    CodexStandIn failing(std::string(stageTwo) + "exit 3");
    EXPECT_EQ(failing.generator().run(failing.request(2)).images.size(), 2u);

    CodexStandIn empty("echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"I could not\"}}'\n"
                       "echo 'Error: unexpected status 401 Unauthorized' >&2\nexit 0");
    const std::string text = failureText([&] { empty.generator().run(empty.request()); });
    EXPECT_TRUE(std::regex_match(text, std::regex("no image was generated \\(codex exit 0, [0-9]+\\.[0-9]s\\)\n"
                                                  "Codex said: I could not\nError: unexpected status 401 Unauthorized\n"
                                                  "HINT: check https://status.openai.com before debugging auth")))
        << text;
}

// What Codex 0.177 writes when it fails: the failure keeps the lines a user can act on, and its
// first line says what happened. Signed out is no failed render but a provider that cannot be
// used; a run stopped at its time limit says so first, and is not tried again with another
// model.
TEST(CodexImageGen, FailuresKeepWhatTheUserCanActOn) {
    const std::string logs = "printf '%s\\n' 'Reading additional input from stdin...' "
                             "'2026-12-15T03:37:05.728401Z ERROR codex_models_manager::manager: failed to refresh "
                             "available models: Connection failed: error sending request' "
                             "'WARNING: This thread is configured to ask a human for approval.' >&2\n";
    const std::string started = "echo '{\"type\":\"thread.started\",\"thread_id\":\"T9\"}'\n"
                                "echo '{\"type\":\"turn.started\"}'\n";
    std::string offline;
    for (int n = 2; n <= 5; ++n) {
        offline += "echo '{\"type\":\"error\",\"message\":\"Reconnecting... " + std::to_string(n) +
                   "/5 (stream disconnected before completion: failed to lookup address information: Name does not "
                   "resolve)\"}'\n";
    }
    offline += "echo '{\"type\":\"item.completed\",\"item\":{\"id\":\"item_0\",\"type\":\"error\",\"message\":\"Falling "
               "back from WebSockets to HTTPS transport.\"}}'\n"
               "echo '{\"type\":\"error\",\"message\":\"Reconnecting... waiting for network (Connection failed: error "
               "sending request)\"}'\n";
    const std::string waiting = "Reconnecting... waiting for network (Connection failed: error sending request)";
    struct Case {
        const char* name;
        std::string body;
        double timeout;
        ImageFailure::Kind kind;
        std::string firstLine;  // a regular expression
        std::vector<std::string> rest;
    };
    const std::vector<Case> cases{
        {"signed out", logs + "printf '%s\\n' 'Error: Not logged in. Run `codex login` or set CODEX_API_KEY.' '' "
                              "'Stack backtrace:' '   0: <unknown>' '   1: <unknown>' >&2\nexit 1",
         30, ImageFailure::Kind::unavailable, "Not logged in\\. Run `codex login` or set CODEX_API_KEY\\.", {}},
        // Its log names a model as unknown: a run that ended in time would be tried again.
        {"never ends", started + offline + logs + "echo 'DEBUG model cache unknown' >&2\nexec sleep 60", 1,
         ImageFailure::Kind::noImage,
         "codex timed out after 1s without an image", {waiting}},
        {"offline, gives up", started + offline + logs + "exit 1", 30, ImageFailure::Kind::noImage,
         "no image was generated \\(codex exit 1, [0-9]+\\.[0-9]s\\)", {waiting}},
        {"failed turn", started + "echo '{\"type\":\"turn.failed\",\"error\":{\"message\":\"stream error: unexpected "
                                  "status 500\"}}'\n" + logs + "printf 'Error: turn failed\\n' >&2\nexit 1",
         30, ImageFailure::Kind::noImage, "no image was generated \\(codex exit 1, [0-9]+\\.[0-9]s\\)",
         {"stream error: unexpected status 500", "Error: turn failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexStandIn codex(c.body);
        ImageRequest request = codex.request();
        request.timeout = c.timeout;
        ImageFailure::Kind kind{};
        const std::string text = failureText([&] { codex.generator().run(request); }, &kind);
        EXPECT_EQ(kind, c.kind) << text;
        std::vector<std::string> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.firstLine))) << text;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.rest) << text;
        EXPECT_EQ(codex.calls(), 1u) << "no second run";
        EXPECT_TRUE(codex.notes.empty());
    }
}

TEST(CodexImageGen, ReportLinesOfEventsAndStandardError) {
    CodexTranscript transcript;
    transcript.errors = {"\"Reconnecting... 1/5\"", "{\"message\":\"quota\"}", "\"Reconnecting... 2/5\"", "{\"code\":7}",
                         "\"quota\""};
    const std::string stderrText = "\x1b[31mError:\x1b[0m boom\n2026-01-01T00:00:00Z ERROR x: y\nerror: second\n"
                                   "Your refresh token was already used. Please log out and sign in again.\n"
                                   "Reading additional input from stdin...\nError: third\n";
    const std::string signIn = "Your refresh token was already used. Please log out and sign in again.";
    EXPECT_EQ(CodexExecReport::lines(transcript, stderrText),
              (std::vector<std::string>{signIn, "quota", "{\"code\":7}", "Reconnecting... 2/5", "Error: boom", "error: second"}))
        << "the sign-in first, then at most six lines, each once";
    transcript.errors.clear();
    const auto lines = CodexExecReport::lines(transcript, stderrText);
    EXPECT_EQ(lines, (std::vector<std::string>{signIn, "Error: boom", "error: second", "Error: third"}));
    EXPECT_EQ(CodexExecReport::signIn(lines), signIn);
    EXPECT_EQ(CodexExecReport::signIn({"ERROR: Not logged in"}), "Not logged in");
    EXPECT_EQ(CodexExecReport::signIn({"Error: boom"}), std::nullopt);
    const auto long_ = CodexExecReport::lines({}, "Error: " + std::string(1000, 'x'));
    ASSERT_EQ(long_.size(), 1u);
    EXPECT_EQ(TextRules::graphemeCount(long_[0]), CodexExecReport::lineLimit + 1);
}

TEST(CodexImageGen, KeepsAtMostTheCountAndSaysWhenFewerCame) {
    CodexStandIn codex(stageTwo);
    const ImageResult one = codex.generator().run(codex.request(1));
    ASSERT_EQ(one.images.size(), 1u);
    EXPECT_EQ(one.images[0].filename(), "image.png");
    EXPECT_TRUE(codex.notes.empty());
    const ImageResult three = codex.generator().run(codex.request(3));
    EXPECT_EQ(three.images.size(), 2u);
    EXPECT_EQ(codex.notes, std::vector<std::string>{"NOTE: Codex made 2 of the 3 images asked for"});
}

TEST(CodexImageGen, NeverFollowsAThreadIdOutOfTheImagesFolder) {
    CodexStandIn codex("mkdir -p \"$CODEX_HOME/elsewhere\"; cp \"$SRC/a.png\" \"$CODEX_HOME/elsewhere/x.png\"\n"
                       "echo '{\"type\":\"thread.started\",\"thread_id\":\"../elsewhere\"}'");
    ImageFailure::Kind kind{};
    failureText([&] { codex.generator().run(codex.request()); }, &kind);
    EXPECT_EQ(kind, ImageFailure::Kind::noImage);
    for (const char* id : {"T1", "a_b-9"}) {
        EXPECT_TRUE(CodexImageGen::isPlainToken(id)) << id;
    }
    for (const char* id : {"", "..", "a/b", "a b", "x.y"}) {
        EXPECT_FALSE(CodexImageGen::isPlainToken(id)) << id;
    }
}

TEST(CodexImageGen, IsNotFoundOnRelativeOrEmptySearchPathEntries) {
    CodexStandIn codex(stageTwo);
    // The stand-in sits in a folder named by a relative entry and by an empty one (both the
    // current folder), which must not count.
    const fs::path before = fs::current_path();
    codex.environment["PATH"] = "bin::.:/nonexistent";
    fs::current_path(codex.dir.path());
    const std::string text = failureText([&] { codex.generator().run(codex.request()); });
    fs::current_path(before);
    EXPECT_EQ(text, "codex CLI not found on PATH (npm i -g @openai/codex, then codex login)");
    EXPECT_EQ(codex.calls(), 0u);
}

TEST(CodexImageGen, SettingsInstructionAndQuoting) {
    CodexStandIn codex("");
    ImageRequest request = codex.request();
    request.model = " \n";
    request.effort = " high ";
    EXPECT_EQ(codex.generator().settings(request), (std::pair<std::string, std::string>{"gpt-6-luna", "high"}));
    codex.environment["CODEX_IMAGEGEN_MODEL"] = " env-model ";
    codex.environment["CODEX_IMAGEGEN_EFFORT"] = "medium";
    request.effort.reset();
    EXPECT_EQ(codex.generator().settings(request), (std::pair<std::string, std::string>{"env-model", "medium"}));

    EXPECT_EQ(CodexImageGen::arguments("go", "default", "low", "/w"),
              (std::vector<std::string>{"exec", "--ignore-user-config", "--skip-git-repo-check", "--ephemeral", "--sandbox",
                                        "read-only", "--json", "-C", "/w", "--", "go"}));
    EXPECT_EQ(CodexImageGen::instruction("P", 1, {}),
              "Call your image generation tool exactly once, passing the prompt below verbatim. Do not read skill files, "
              "run shell commands, or save, copy or move anything; the caller collects the output. Reply DONE when the "
              "last call returns.\n\nPrompt:\nP");
    EXPECT_EQ(CodexImageGen::instruction("P", 4, {"/a.png", "/b.png"}),
              "Call your image generation tool 4 times, passing the prompt below verbatim and referenced_image_paths=[\"/a.png\", "
              "\"/b.png\"] (Image 1 is the first path). Do not read skill files, run shell commands, or save, copy or move "
              "anything; the caller collects the output. Reply DONE when the last call returns.\n\nPrompt:\nP");
    EXPECT_EQ(CodexImageGen::pythonJSONString("a\"b\\c\td\xC3\xA9\x7F\xF0\x9F\x98\x80\n"),
              "\"a\\\"b\\\\c\\td\\u00e9\\u007f\\ud83d\\ude00\\n\"");
    EXPECT_TRUE(CodexImageGen::isModelRejection("MODEL 'x' is NOT SUPPORTED"));
    EXPECT_FALSE(CodexImageGen::isModelRejection("model\nnot found"));
    EXPECT_FALSE(CodexImageGen::isModelRejection("model " + std::string(81, 'x') + " invalid"));
    EXPECT_EQ(CodexImageGen::noImageText(2, 1.25, std::nullopt, ""), "no image was generated (codex exit 2, 1.2s)");
}

} // namespace
} // namespace korvanta
