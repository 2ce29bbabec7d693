#include "agent/Requirements/RequirementProbes.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::agent {
namespace {

namespace fs = std::filesystem;

void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms(0755));
}

struct Fixture {
    test::TempDir dir;
    Environment environment(const std::string& folders) const {
        return {{"PATH", folders + ":/usr/bin:/bin"}, {"HOME", dir.path().string()}};
    }
    std::string log() const { return fs::exists(dir / "log") ? test::readFile(dir / "log") : ""; }
    // A scripted claude that logs its arguments, prints the version and answers the status.
    fs::path claude(const std::string& folder, const std::string& version, const std::string& status) {
        auto path = dir / folder / "claude";
        script(path, "echo \"$*\" >> '" + (dir / "log").string() + "'\n"
                     "case \"$1\" in\n--version) echo '" + version + " (Claude Code)' ;;\n"
                     "auth) echo '" + status + "'; exit 1 ;;\nesac");
        return path;
    }
};

TEST(RequirementProbes, ClaudeVersionDecidesWhetherTheStatusIsAsked) {
    Fixture f;
    auto old = f.claude("old", "2.1.40", R"({"loggedIn": true})");
    auto probe = RequirementProbes::claude(old, f.environment((f.dir / "old").string()));
    EXPECT_EQ(probe, ClaudeProbe::installed(old.string(), true, ClaudeAuth::tooOld("2.1.40")));
    EXPECT_EQ(f.log(), "--version\n") << "the status command is never run";

    auto current = f.claude("new", "2.1.41", R"({"loggedIn": true, "subscriptionType": "max"})");
    probe = RequirementProbes::claude(current, f.environment((f.dir / "old").string()));
    EXPECT_EQ(probe, ClaudeProbe::installed(current.string(), false, ClaudeAuth::signedIn(std::nullopt, "max")))
        << "another claude comes first on PATH; a failing status still counts";
    EXPECT_EQ(f.log(), "--version\n--version\nauth status --json\n");

    auto garbled = f.claude("garbled", "Claude", "");
    EXPECT_EQ(RequirementProbes::claude(garbled, f.environment("")).auth, ClaudeAuth::unknown());
    EXPECT_EQ(RequirementProbes::claude(std::nullopt, f.environment("")), ClaudeProbe::notInstalled());
    EXPECT_EQ(RequirementProbes::claude(f.dir / "gone" / "claude", f.environment("")).auth, ClaudeAuth::unknown());
}

// A claude that never answers is ended at the probe's limit (plus the spawn primitive's grace),
// and its sign-in reads as unknown.
TEST(RequirementProbes, AHangingClaudeEndsAsUnknown) {
    Fixture f;
    auto path = f.dir / "bin" / "claude";
    script(path, "trap '' TERM\nsleep 60\necho 2.1.41");
    auto started = std::chrono::steady_clock::now();
    auto probe = RequirementProbes::claude(path, f.environment((f.dir / "bin").string()));
    EXPECT_EQ(probe, ClaudeProbe::installed(path.string(), true, ClaudeAuth::unknown()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the sleep never finished";
}

TEST(RequirementProbes, CodexAsLocated) {
    Fixture f;
    script(f.dir / "npmbin" / "npm", "");
    script(f.dir / "brewbin" / "brew", "");
    auto only = [&](const std::string& folder) {
        return Environment{{"PATH", (f.dir / folder).string()}, {"HOME", f.dir.path().string()}};
    };
    // Not located: whether npm or brew could install it.
    EXPECT_EQ(RequirementProbes::codex(std::nullopt, only("npmbin")), CodexProbe::notInstalled(true, false));
    EXPECT_EQ(RequirementProbes::codex(std::nullopt, only("brewbin")), CodexProbe::notInstalled(false, true));
    EXPECT_EQ(RequirementProbes::codex(std::nullopt, {{"HOME", f.dir.path().string()}}),
              CodexProbe::notInstalled(false, false));

    // The login state printed on standard error still counts; the located codex is the one asked,
    // whatever the search path holds, and its real path is kept.
    auto target = f.dir / "lib" / "node_modules" / "codex" / "codex";
    script(target, "case \"$1\" in\n--version) echo 'codex-cli +0.166.2' ;;\n"
                   "login) echo 'Logged in using ChatGPT' >&2 ;;\nesac");
    fs::create_directories(f.dir / "bin");
    fs::create_symlink(target, f.dir / "bin" / "codex");
    script(f.dir / "earlier" / "codex", "echo never");
    auto probe = RequirementProbes::codex(f.dir / "bin" / "codex", f.environment((f.dir / "earlier").string()));
    auto expected = CodexProbe::installed((f.dir / "bin" / "codex").string(), CodexLogin::chatGPT,
                                          std::vector<int>{0, 166, 2}, fs::canonical(target).string());
    expected.onPath = false; // another codex comes first on the search path
    EXPECT_EQ(probe, expected);
    EXPECT_TRUE(RequirementProbes::codex(f.dir / "bin" / "codex", f.environment((f.dir / "bin").string())).onPath)
        << "the first on the search path";

    // A version command ended by a signal gives no version; a signed-out status exits 1.
    script(f.dir / "bin2" / "codex", "case \"$1\" in\n--version) kill -KILL $$ ;;\n"
                                     "login) echo 'Not logged in'; exit 1 ;;\nesac");
    probe = RequirementProbes::codex(f.dir / "bin2" / "codex", f.environment(""));
    EXPECT_EQ(probe.version, std::nullopt);
    EXPECT_EQ(probe.login, CodexLogin::signedOut);
}

// A probe says where it found its tool: the login shell's PATH, or only the PATH the application
// was started with (its merged search path holds both, the shell's first).
TEST(RequirementProbes, ProbesTellWhichPathHeldTheTool) {
    Fixture f;
    script(f.dir / "npm-global" / "bin" / "codex", "case \"$1\" in\nlogin) echo 'Logged in using ChatGPT' ;;\nesac");
    auto claude = f.claude("npm-global/bin", "2.1.41", R"({"loggedIn": true})");
    const std::string shell = (f.dir / "shell-bin").string() + ":/usr/bin:/bin";
    const std::string start = (f.dir / "npm-global" / "bin").string() + ":/usr/bin";
    const SearchPaths paths{shell, start};
    const Environment merged = {{"PATH", shell + ":" + (f.dir / "npm-global" / "bin").string()},
                                {"HOME", f.dir.path().string()}};
    const auto codex = f.dir / "npm-global" / "bin" / "codex";
    EXPECT_EQ(RequirementProbes::codex(codex, merged, RequirementProbes::timeout, paths).place,
              SearchPaths::Place::startPath);
    EXPECT_EQ(RequirementProbes::claude(claude, merged, RequirementProbes::timeout, paths).place,
              SearchPaths::Place::startPath);
    EXPECT_EQ(RequirementProbes::codex(codex, merged).place, SearchPaths::Place::unknown) << "no paths told";
}

TEST(RequirementProbes, RunGivesNothingForFailedStarts) {
    Fixture f;
    script(f.dir / "bin" / "tool", "pwd; echo oops >&2; exit 4");
    auto output = RequirementProbes::run(f.dir / "bin" / "tool", {}, f.environment(""));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status, 4);
    EXPECT_EQ(output->stdout_, f.dir.path().string() + "\n") << "runs in the home folder";
    EXPECT_EQ(output->stderr_, "oops\n");
    EXPECT_FALSE(RequirementProbes::run(f.dir / "bin" / "missing", {}, f.environment("")));
    script(f.dir / "bin" / "slow", "sleep 60");
    EXPECT_FALSE(RequirementProbes::run(f.dir / "bin" / "slow", {}, f.environment(""), 0.2));
}

} // namespace
} // namespace korvanta::agent
