#include "app/Tools/KorvantaTools.hpp"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "ToolStandIn.hpp"
#include "TestSupport.hpp"
#include "app/Tools/ChatSkill.hpp"
#include "core/Skill/SkillRecord.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::calls;
using test::toolScript;
using test::writeScript;

struct Fixture {
    test::TempDir dir;
    test::ScopedEnv home{"HOME", dir.path().c_str()};

    Environment environment(const std::string& path) const {
        return {{"PATH", path}, {"HOME", dir.path().string()}, {"LANG", "C.UTF-8"}};
    }
    fs::path tool(const std::string& folder, const std::string& version) {
        auto path = dir / folder / "korvanta";
        writeScript(path, toolScript(dir.path(), version));
        return path;
    }
    InstalledTools installed(const fs::path& path, const std::string& version, bool onPath = true) {
        InstalledTools tools;
        tools.copy = ToolCopy(path.string(), path.string());
        tools.version = *KorvantaVersion::parse(version);
        tools.onPath = onPath;
        return tools;
    }
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(KorvantaTools, RunReportsWhatTheChildSaid) {
    Fixture f;
    struct Case {
        std::string name, body;
        std::vector<std::string> arguments;
        std::optional<std::string> output; // success
        std::string failure;
    };
    std::string home = f.dir.path().string();
    for (const auto& c : std::vector<Case>{
             {"standard error, trimmed", "printf '  boom\\n' >&2; exit 3", {"skill"}, std::nullopt, "boom"},
             {"silent failure", "exit 3", {"install-skill", "--json"}, std::nullopt,
              "korvanta install-skill --json failed (status 3)"},
             {"blank standard error", "printf ' \\n\\n' >&2; exit 4", {}, std::nullopt, "korvanta failed (status 4)"},
             {"ended by a signal", "kill -KILL $$", {"version"}, std::nullopt, "korvanta version failed (status 9)"},
             {"output untrimmed", "printf 'hi\\n'", {}, "hi\n", ""},
             {"invalid bytes replaced", "printf 'a\\377b'", {}, "a\xEF\xBF\xBD" "b", ""},
             {"works in the home folder", "pwd", {}, home + "\n", ""},
             {"only the given environment", "echo \"$LANG/$TERM_PROGRAM\"", {}, "C.UTF-8/\n", ""},
             {"no standard input", "cat; echo done", {}, "done\n", ""},
         }) {
        auto program = f.dir / "bin" / "korvanta";
        writeScript(program, "#!/bin/sh\n" + c.body + "\n");
        test::ScopedEnv outside("TERM_PROGRAM", "leaks");
        try {
            std::string output = KorvantaTools::run(program, c.arguments, f.environment("/usr/bin:/bin"), 20);
            ASSERT_TRUE(c.output) << c.name << " succeeded with " << output;
            EXPECT_EQ(output, *c.output) << c.name;
        } catch (const ToolsError& error) {
            ASSERT_FALSE(c.output) << c.name << " failed with " << error.what();
            EXPECT_EQ(error.kind(), ToolsError::Kind::failed);
            EXPECT_EQ(std::string(error.what()), c.failure) << c.name;
        }
    }
}

TEST(KorvantaTools, RunOfAMissingProgramSaysItCannotRun) {
    Fixture f;
    auto missing = f.dir / "nowhere" / "korvanta";
    try {
        KorvantaTools::run(missing, {"version"}, f.environment("/bin"), 5);
        FAIL() << "ran a missing program";
    } catch (const ToolsError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot run " + missing.string() + ": No such file or directory");
    }
}

// A child that ignores the termination request is killed after the grace, and a grandchild that
// holds the output pipe open is not waited for: the run ends long before their sleeps would.
TEST(KorvantaTools, RunNeverHangsOnStubbornChildren) {
    Fixture f;
    auto program = f.dir / "bin" / "korvanta";
    auto marker = f.dir / "slept";
    writeScript(program, "#!/bin/sh\ntrap '' TERM\nsleep 60\ntouch '" + marker.string() + "'\n");
    try {
        KorvantaTools::run(program, {"skill"}, f.environment("/usr/bin:/bin"), 0.3);
        FAIL() << "a timed-out run succeeded";
    } catch (const ToolsError& error) {
        EXPECT_EQ(std::string(error.what()), "korvanta skill failed (status 9)");
    }
    EXPECT_FALSE(fs::exists(marker));

    auto pidFile = f.dir / "grandchild";
    writeScript(program, "#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile.string() + "'\necho started\n");
    EXPECT_EQ(KorvantaTools::run(program, {}, f.environment("/usr/bin:/bin"), 30), "started\n");
    pid_t grandchild = std::stoi(test::readFile(pidFile));
    EXPECT_TRUE(alive(grandchild));
    ::kill(grandchild, SIGKILL);

    // Timed out while a grandchild holds the pipe: the whole group goes.
    writeScript(program, "#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile.string() + "'\nsleep 60\n");
    EXPECT_THROW(KorvantaTools::run(program, {}, f.environment("/usr/bin:/bin"), 0.3), ToolsError);
    grandchild = std::stoi(test::readFile(pidFile));
    for (int i = 0; i < 500 && alive(grandchild); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive(grandchild));
}

TEST(KorvantaTools, InstallSummaries) {
    struct Case {
        std::string output;
        std::optional<std::string> summary;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"written":true,"harness":"claude"})", "Installed for Claude Code."},
             {R"({"written":false})", "Up to date for Claude Code."},
             {R"({"written":true,"skills":[{"harness":"claude","written":true},{"harness":"codex","written":false}]})",
              "Installed for Claude Code. Codex was up to date."},
             {R"({"written":true,"skills":[{"harness":"claude","written":true},{"harness":"codex","written":true}]})",
              "Installed for Claude Code and Codex."},
             {R"({"written":false,"skills":[{"written":false},{"harness":"codex","written":false},{"harness":"zed","written":false}]})",
              "Up to date for Claude Code, Codex, and zed."},
             {R"({"written":true,"harness":null,"extra":[1]})", "Installed for Claude Code."},
             {R"({"skills":[{"harness":"claude","written":true}]})", std::nullopt},
             {R"({"written":"yes"})", std::nullopt},
             {R"({"written":true,"harness":3})", std::nullopt},
             {R"({"written":true,"skills":[{"harness":"claude"}]})", std::nullopt},
             {R"({"written":true,"skills":{}})", std::nullopt},
             {R"({"written":false,"skills":[]})", std::nullopt},
             {R"([true])", std::nullopt},
             {"Installed the skill.\n", std::nullopt},
             {"", std::nullopt},
             {R"({"written":tr)", std::nullopt},
         }) {
        EXPECT_EQ(KorvantaTools::installSummary(c.output), c.summary) << c.output;
    }
}

TEST(KorvantaTools, InstallSkillTellsTheOutcome) {
    Fixture f;
    auto path = f.tool("bin", "0.8.9");
    auto tools = f.installed(path, "0.8.9");
    EXPECT_EQ(KorvantaTools::installSkill(tools, f.environment("/usr/bin:/bin")), "Installed for Claude Code.");
    test::writeFile(f.dir / "install-reply", "  Done, somehow.\n\n");
    EXPECT_EQ(KorvantaTools::installSkill(tools, f.environment("/usr/bin:/bin")), "Done, somehow.");
    EXPECT_NE(calls(f.dir.path()).find("install-skill --json\n"), std::string::npos);
}

TEST(KorvantaTools, LocateTakesTheFirstCopyOnPathElseTheStandaloneLink) {
    Fixture f;
    auto first = f.tool("a", "0.8.9");
    auto second = f.tool("b", "0.8.7");
    std::string path = (f.dir / "a").string() + ":" + (f.dir / "b").string() + ":/usr/bin:/bin";
    auto found = KorvantaTools::locate(f.environment(path));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->copy.path, first.string());
    EXPECT_EQ(found->version, (KorvantaVersion{0, 8, 9}));
    ASSERT_EQ(found->shadowed.size(), 1u);
    EXPECT_EQ(found->shadowed[0].path, second.string());
    EXPECT_TRUE(found->onPath);
    EXPECT_EQ(found->directoryOffPath(), std::nullopt);
    EXPECT_EQ(found->command(), "korvanta");

    // Nothing on PATH: the standalone link under ~/.local, which is then off PATH.
    EXPECT_EQ(KorvantaTools::locate(f.environment("/usr/bin:/bin")), std::nullopt);
    auto link = test::standaloneTool(f.dir / ".local", f.dir.path(), "0.8.8");
    found = KorvantaTools::locate(f.environment("/usr/bin:/bin"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->copy.path, link.string());
    EXPECT_EQ(found->copy.kind, ToolCopy::Kind::standalone);
    EXPECT_FALSE(found->onPath);
    EXPECT_TRUE(found->shadowed.empty());
    EXPECT_EQ(found->directoryOffPath(), (f.dir / ".local" / "bin").string());
    EXPECT_EQ(found->command(), link.string());

    // A first copy that reports no version is no tool, even with a good one behind it.
    writeScript(f.dir / "c" / "korvanta", "#!/bin/sh\necho no version here\n");
    EXPECT_EQ(KorvantaTools::locate(f.environment((f.dir / "c").string() + ":" + path)), std::nullopt);
}

TEST(KorvantaTools, LoadSkillNeedsAToolOfTheMinimumVersion) {
    Fixture f;
    KorvantaTools tools;
    try {
        tools.loadSkill(DesignSkill::adaptive());
        FAIL();
    } catch (const ToolsError& error) {
        EXPECT_EQ(error.kind(), ToolsError::Kind::notReady);
        EXPECT_STREQ(error.what(), "Korvanta's command-line tools are not installed yet.");
    }
    for (const std::string version : {"0.8.5", "0.8.6", "0.9.0", "1.0.0"}) {
        auto path = f.tool("v" + version, version);
        tools.adopt(f.installed(path, version), f.environment("/usr/bin:/bin"));
        try {
            auto loaded = tools.loadSkill(DesignSkill::none());
            EXPECT_NE(version, "0.8.5");
            EXPECT_EQ(loaded.prompt.text, "skill --json --cli korvanta --style none");
            EXPECT_EQ(loaded.prompt.skill, DesignSkill::none());
            EXPECT_EQ(loaded.fallback, std::nullopt);
        } catch (const ToolsError& error) {
            EXPECT_EQ(version, "0.8.5");
            EXPECT_EQ(error.kind(), ToolsError::Kind::tooOld);
            EXPECT_STREQ(error.what(), "korvanta 0.8.5 is installed, and this app needs 0.8.6 or newer. "
                                       "Update it from the banner at the top of the window.");
        }
    }
}

TEST(KorvantaTools, SkillsAreCachedUntilTheToolChanges) {
    Fixture f;
    KorvantaTools tools;
    auto path = f.tool("bin", "0.8.9");
    auto env = f.environment("/usr/bin:/bin");
    auto onPath = f.installed(path, "0.8.9");
    tools.adopt(onPath, env);
    auto style = DesignSkill::builtIn().back();
    auto first = tools.loadSkill(style);
    EXPECT_EQ(first.prompt.text, "skill --json --cli korvanta --style " + SkillRecord::styleName(style));
    EXPECT_EQ(tools.cached(style)->prompt, first.prompt);

    auto count = [&] {
        auto text = calls(f.dir.path());
        return std::count(text.begin(), text.end(), '\n');
    };
    auto before = count();
    tools.loadSkill(style);
    EXPECT_EQ(count(), before) << "a cache hit runs nothing";

    // The same tool again, or only its shadowed copies changed: the cache stays.
    auto shadowing = onPath;
    shadowing.shadowed.push_back(ToolCopy("/elsewhere/korvanta", "/elsewhere/korvanta"));
    tools.adopt(shadowing, env);
    EXPECT_TRUE(tools.cached(style));
    // Off PATH the command becomes the path: the cache goes and the text names the path.
    auto offPath = onPath;
    offPath.onPath = false;
    tools.adopt(offPath, env);
    EXPECT_FALSE(tools.cached(style));
    EXPECT_EQ(tools.loadSkill(style).prompt.text,
              "skill --json --cli " + path.string() + " --style " + SkillRecord::styleName(style));
    // Adopting none empties the cache and makes loading fail.
    tools.adopt(std::nullopt, env);
    EXPECT_FALSE(tools.cached(style));
    EXPECT_THROW(tools.loadSkill(style), ToolsError);

}

TEST(KorvantaTools, UserFileSkillsFollowTheFileAndFallBackWithTheFailure) {
    Fixture f;
    KorvantaTools tools;
    auto path = f.tool("bin", "0.8.9");
    tools.adopt(f.installed(path, "0.8.9"), f.environment("/usr/bin:/bin"));
    auto file = f.dir / "skills" / "Mine.md";
    test::writeFile(file, "one");
    auto skill = DesignSkill::file(file);
    auto loaded = tools.loadSkill(skill);
    EXPECT_EQ(loaded.prompt.text, "skill --json --cli korvanta --file " + file.string());
    EXPECT_TRUE(tools.cached(skill));
    test::writeFile(file, "a longer text");
    EXPECT_FALSE(tools.cached(skill)) << "a changed file is loaded again";

    // The tool fails on the file: the adaptive skill stands in and carries the failure, and the
    // file is not cached, so the next call tries it again.
    test::writeFile(f.dir / "fail-skill", "  cannot read Mine.md\n");
    EXPECT_THROW(tools.loadSkill(skill), ToolsError) << "the adaptive skill fails the same way here";
    fs::remove(f.dir / "fail-skill");
    tools.loadSkill(DesignSkill::adaptive());
    test::writeFile(f.dir / "fail-skill", "cannot read Mine.md");
    auto fallback = tools.loadSkill(skill);
    EXPECT_EQ(fallback.prompt.skill, DesignSkill::adaptive());
    EXPECT_EQ(fallback.fallback, "cannot read Mine.md");
    EXPECT_FALSE(tools.cached(skill));
    fs::remove(f.dir / "fail-skill");
    EXPECT_EQ(tools.loadSkill(skill).fallback, std::nullopt);

    // A reply without its text is a failure too.
    writeScript(path, "#!/bin/sh\necho '{\"txt\":1}'\n");
    tools.adopt(f.installed(path, "0.8.8"), f.environment("/usr/bin:/bin"));
    EXPECT_THROW(tools.loadSkill(DesignSkill::none()), ToolsError);
}

TEST(KorvantaTools, BrewUpgradeNeedsBrewOnPath) {
    Fixture f;
    try {
        KorvantaTools::brewUpgrade(f.environment("/nonexistent"));
        FAIL();
    } catch (const ToolsError& error) {
        EXPECT_STREQ(error.what(), "Homebrew installed korvanta, but `brew` is not on PATH.");
    }
    writeScript(f.dir / "brewbin" / "brew", "#!/bin/sh\necho \"$*\" > '" + (f.dir / "brew-args").string() + "'\n");
    KorvantaTools::brewUpgrade(f.environment((f.dir / "brewbin").string()));
    EXPECT_EQ(test::readFile(f.dir / "brew-args"), "upgrade korvanta\n");
}

TEST(KorvantaTools, ChatsTakeTheChosenSkillFromTheRunner) {
    Fixture f;
    KorvantaTools tools;
    auto path = f.tool("bin", "0.8.9");
    DesignSkill choice = DesignSkill::none();
    auto load = ChatSkill::loader(tools, [&] { return choice; });
    auto cache = ChatSkill::cache(tools, [&] { return choice; });
    EXPECT_THROW(load(), ToolsError);
    tools.adopt(f.installed(path, "0.8.9"), f.environment("/usr/bin:/bin"));
    EXPECT_EQ(cache(), std::nullopt);
    auto loaded = load();
    EXPECT_EQ(loaded.prompt.skill, "None");
    EXPECT_EQ(loaded.prompt.text, "skill --json --cli korvanta --style none");
    ASSERT_TRUE(cache());
    EXPECT_EQ(cache()->prompt, loaded.prompt);
    choice = DesignSkill::adaptive();
    EXPECT_EQ(cache(), std::nullopt) << "another choice is not at hand yet";
}

TEST(KorvantaTools, PayloadCandidates) {
    EXPECT_TRUE(KorvantaTools::payloadCandidates(std::nullopt).empty());
    EXPECT_EQ(KorvantaTools::payloadCandidates(fs::path("/opt/korvanta/bin/Korvanta")),
              (std::vector<fs::path>{"/opt/korvanta/libexec/korvanta/korvanta", "/opt/korvanta/bin/korvanta"}));
}

} // namespace
} // namespace korvanta::app
