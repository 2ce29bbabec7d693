#include "app/Hosts/CLILocator.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using agent::Harness;

void writeScript(const fs::path& path, const std::string& text, mode_t mode = 0755) {
    test::writeFile(path, text);
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// A stand-in login shell: logs its flags, runs the body (which may set PATH or print), then the
// probe command (its last argument) through /bin/sh.
std::string shellScript(const std::string& body) {
    return "#!/bin/sh\n"
           "for last; do :; done\n"
           "echo \"$1 $2\" >> \"$HOME/flags\"\n" +
           body +
           "\nexport PATH\n"
           "exec /bin/sh -c \"$last\"\n";
}

struct Fixture {
    test::TempDir dir;

    fs::path bin(const std::string& folder, const std::string& name, mode_t mode = 0755) {
        fs::path path = dir / folder / name;
        writeScript(path, "#!/bin/sh\n", mode);
        return path;
    }
    CLILocator::Options options(const std::string& shellBody, double timeout = 10) {
        writeScript(dir / "shell", shellScript(shellBody));
        return CLILocator::Options{{{"SHELL", (dir / "shell").string()},
                                    {"HOME", dir.path().string()},
                                    {"LANG", "C.UTF-8"},
                                    {"PWD", "/somewhere"},
                                    {"SECRET_TOKEN", "never-passed"}},
                                   dir / "home",
                                   timeout};
    }
    std::string flags() { return fs::exists(dir / "flags") ? test::readFile(dir / "flags") : ""; }
};

TEST(CLILocator, ParsesTheProbeOutput) {
    Fixture f;
    std::string claude = f.bin("bin", "claude").string();
    std::string codex = f.bin("bin", "codex").string();
    std::string plain = f.bin("bin", "plain", 0644).string();
    std::string marker(CLILocator::marker);
    std::string env = std::string("A=1\0B=x=y\0NOEQUALS\0\0A=2\0", 24);

    struct Case {
        std::string name, output;
        bool parses;
        std::optional<std::string> claude, codex;
    };
    for (const auto& c : std::vector<Case>{
             {"noise before marker", "Welcome \x1e half\n" + marker + claude + "\n\x1e  " + codex + "\n\x1e" + env, true,
              claude, codex},
             {"alias and nothing", marker + "alias claude='npx claude'\n\x1e\x1e" + env, true, std::nullopt,
              std::nullopt},
             {"not executable, stale", marker + plain + "\x1e" + (f.dir / "gone").string() + "\x1e", true,
              std::nullopt, std::nullopt},
             {"no marker", claude + "\x1e" + codex + "\x1e" + env, false, {}, {}},
             {"no second separator", marker + claude + "\x1e" + codex, false, {}, {}},
         }) {
        auto probe = CLILocator::parse(c.output);
        ASSERT_EQ(probe.has_value(), c.parses) << c.name;
        if (!probe) {
            continue;
        }
        EXPECT_EQ(probe->claude, c.claude) << c.name;
        EXPECT_EQ(probe->codex, c.codex) << c.name;
    }
    auto probe = CLILocator::parse(marker + "\x1e\x1e" + env + "C=\xff");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->environment, (Environment{{"A", "2"}, {"B", "x=y"}, {"C", "\xef\xbf\xbd"}}));
}

TEST(CLILocator, AsksTheInteractiveShellAndKeepsItsCleanedEnvironment) {
    Fixture f;
    f.bin("tools", "claude");
    f.bin("tools", "codex");
    CLILocator locator(f.options("echo 'Last login: yesterday'\nexport SHLVL=3 OLDPWD=/x EXTRA=yes\n"
                                 "PATH=\"$HOME/tools:/usr/bin:/bin\""));
    auto claude = locator.resolve(Harness::claude);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->executable, f.dir / "tools/claude");
    EXPECT_EQ(locator.resolve(Harness::codex)->executable, f.dir / "tools/codex");
    EXPECT_EQ(f.flags(), "-l -i\n") << "one interactive run serves every caller";

    const Environment& environment = claude->environment;
    EXPECT_EQ(environment.count("EXTRA"), 1u);
    EXPECT_EQ(environment.at("LANG"), "C.UTF-8");
    for (const char* name : {"_", "SHLVL", "OLDPWD", "PWD", "SECRET_TOKEN"}) {
        EXPECT_EQ(environment.count(name), 0u) << name;
    }
    EXPECT_EQ(locator.environment(), environment);
}

TEST(CLILocator, RetriesWithoutInteractiveFlagAndKeepsTheFirstCodex) {
    Fixture f;
    f.bin("first", "codex");
    f.bin("second", "codex");
    f.bin("second", "claude");
    // The interactive shell knows only codex; the plain login shell knows both.
    CLILocator locator(f.options("if [ \"$2\" = -i ]; then PATH=\"$HOME/first:/usr/bin:/bin\"; export FROM=first;\n"
                                 "else PATH=\"$HOME/second:/usr/bin:/bin\"; export FROM=second; fi"));
    auto lookup = locator.current(false).get();
    EXPECT_EQ(f.flags(), "-l -i\n-l -c\n");
    EXPECT_EQ(lookup.paths.at(Harness::codex), (f.dir / "first/codex").string());
    EXPECT_EQ(lookup.paths.at(Harness::claude), (f.dir / "second/claude").string());
    EXPECT_EQ(lookup.environment.at("FROM"), "first");
}

TEST(CLILocator, FallsBackToInstallPathsWhenTheShellNamesNoAgent) {
    Fixture f;
    // An alias for claude, a non-executable codex: neither counts; the home folder has claude.
    f.bin("home/.claude/local", "claude");
    f.bin("home/.local/bin", "codex", 0644);
    f.bin("home/.local/bin", "claude", 0644);
    CLILocator locator(f.options("claude() { :; }\nalias codex=\"$HOME/home/.local/bin/codex\""));
    auto lookup = locator.current(false).get();
    EXPECT_EQ(f.flags(), "-l -i\n-l -c\n");
    EXPECT_EQ(lookup.paths.at(Harness::claude), (f.dir / "home/.claude/local/claude").string());
    bool systemCodex = fs::exists("/usr/local/bin/codex") || fs::exists("/opt/homebrew/bin/codex");
    EXPECT_EQ(lookup.paths.contains(Harness::codex), systemCodex);
    EXPECT_EQ(locator.resolve(Harness::codex).has_value(), systemCodex);
}

// HOME moved away from the account's home (a test home, a sandbox): the agents installed under
// the session's HOME are found before the account's own.
TEST(CLILocator, LooksUnderTheSessionsHomeBeforeTheAccounts) {
    Fixture f;
    f.bin("session-home/.local/bin", "claude");
    f.bin("home/.local/bin", "claude");
    f.bin("home/.local/bin", "codex");
    auto options = f.options("HOME=\"$HOME/session-home\"\nexport HOME");
    CLILocator locator(options);
    auto lookup = locator.current(false).get();
    EXPECT_EQ(lookup.paths.at(Harness::claude), (f.dir / "session-home/.local/bin/claude").string());
    // What the session's home lacks is still found under the account's.
    EXPECT_EQ(lookup.paths.at(Harness::codex), (f.dir / "home/.local/bin/codex").string());
}

// Started from a terminal whose exported PATH has the agents (npm's global folder, say) while the
// login shell's profile never sets it up: the tools are found there, after the shell's, and the
// login environment's PATH reaches them too, so a tool found there runs with its neighbours.
TEST(CLILocator, FindsToolsOnlyTheApplicationsOwnPathHas) {
    Fixture f;
    f.bin("npm-global/bin", "claude");
    f.bin("npm-global/bin", "codex");
    f.bin("npm-global/bin", "node");
    CLILocator::Options options = f.options("PATH=/usr/bin:/bin");
    const std::string npm = (f.dir / "npm-global/bin").string();
    options.application["PATH"] = "/bin:" + npm + "::relative";
    CLILocator locator(options);
    auto lookup = locator.current(false).get();
    EXPECT_EQ(lookup.paths.at(Harness::claude), npm + "/claude");
    EXPECT_EQ(lookup.paths.at(Harness::codex), npm + "/codex");
    EXPECT_EQ(lookup.environment.at("PATH"), "/usr/bin:/bin:" + npm) << "the shell's first, then what it leaves out";
    EXPECT_EQ(lookup.searchPaths, (agent::SearchPaths{"/usr/bin:/bin", "/bin:" + npm + "::relative"}));
    EXPECT_EQ(lookup.searchPaths.placeOf(lookup.paths.at(Harness::claude)), agent::SearchPaths::Place::startPath);
    auto claude = locator.resolve(Harness::claude);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->environment.at("PATH"), "/usr/bin:/bin:" + npm);
}

// The login shell decides first: a tool on its PATH is the one used even when the application's
// PATH names another copy earlier.
TEST(CLILocator, TheLoginShellsToolComesFirst) {
    Fixture f;
    f.bin("shell-bin", "claude");
    f.bin("npm-global/bin", "claude");
    f.bin("npm-global/bin", "codex");
    CLILocator::Options options = f.options("PATH=\"$HOME/shell-bin:/usr/bin:/bin\"");
    const std::string npm = (f.dir / "npm-global/bin").string();
    options.application["PATH"] = npm + ":/usr/bin";
    CLILocator locator(options);
    auto lookup = locator.current(false).get();
    EXPECT_EQ(lookup.paths.at(Harness::claude), (f.dir / "shell-bin/claude").string());
    EXPECT_EQ(lookup.paths.at(Harness::codex), npm + "/codex");
    EXPECT_EQ(lookup.searchPaths.placeOf(lookup.paths.at(Harness::claude)), agent::SearchPaths::Place::shellPath);
}

TEST(CLILocator, MergedPathKeepsTheShellsOrderAndAddsTheRest) {
    struct Case {
        const char* name;
        std::string shell;
        std::optional<std::string> start;
        std::string merged;
    };
    const Case cases[] = {
        {"no start path", "/usr/bin:/bin", std::nullopt, "/usr/bin:/bin"},
        {"new folders after the shell's", "/usr/bin:/bin", "/home/u/.npm-global/bin:/bin:/opt/x",
         "/usr/bin:/bin:/home/u/.npm-global/bin:/opt/x"},
        {"a folder named twice is added once", "/usr/bin", "/opt/x:/opt/x", "/usr/bin:/opt/x"},
        {"empty and relative entries are left out", "/usr/bin", ":.:bin:/opt/x:", "/usr/bin:/opt/x"},
        {"an empty shell path", "", "/opt/x", "/opt/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLILocator::mergedPath(c.shell, c.start), c.merged) << c.name;
    }
}

TEST(CLILocator, HangingShellsEndAndLeaveTheApplicationEnvironment) {
    Fixture f;
    f.bin("home/.local/bin", "claude");
    // The first run hangs; the second leaves a background process holding its output open and
    // then hangs too.
    CLILocator locator(f.options("if [ \"$2\" = -i ]; then exec sleep 60; fi\n"
                                 "sleep 60 &\nprintf 'partial'\nexec sleep 60",
                                 1));
    auto lookup = locator.current(false).get();
    EXPECT_EQ(f.flags(), "-l -i\n-l -c\n");
    EXPECT_EQ(lookup.paths.at(Harness::claude), (f.dir / "home/.local/bin/claude").string());
    EXPECT_EQ(lookup.environment.at("SECRET_TOKEN"), "never-passed") << "the application's own environment";
    EXPECT_EQ(lookup.environment.count("PWD"), 0u);
}

TEST(CLILocator, ShellLeavingABackgroundHolderStillAnswers) {
    Fixture f;
    f.bin("tools", "claude");
    CLILocator locator(f.options("sleep 30 &\nPATH=\"$HOME/tools:/usr/bin:/bin\"", 10));
    auto claude = locator.resolve(Harness::claude);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->executable, f.dir / "tools/claude");
}

TEST(CLILocator, ForcedResolveDuringALookupStartsAnotherProbe) {
    Fixture f;
    f.bin("first", "claude");
    f.bin("second", "claude");
    // The first run waits for a gate file; later runs answer at once from another folder.
    CLILocator locator(f.options("n=$(cat \"$HOME/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$HOME/count\"\n"
                                 "if [ $n = 1 ]; then i=0; while [ ! -e \"$HOME/gate\" ] && [ $i -lt 400 ]; do "
                                 "sleep 0.05; i=$((i+1)); done; PATH=\"$HOME/first:/usr/bin:/bin\";\n"
                                 "else PATH=\"$HOME/second:/usr/bin:/bin\"; fi"));
    auto first = locator.current(false);
    auto joined = locator.current(false);
    for (int i = 0; i < 400 && !fs::exists(f.dir / "count"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(fs::exists(f.dir / "count"));

    auto forced = locator.resolve(Harness::claude, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->executable, f.dir / "second/claude");
    EXPECT_EQ(locator.resolve(Harness::claude)->executable, f.dir / "second/claude") << "the newer lookup serves";

    test::writeFile(f.dir / "gate", "");
    EXPECT_EQ(first.get().paths.at(Harness::claude), (f.dir / "first/claude").string());
    EXPECT_EQ(joined.get().paths.at(Harness::claude), (f.dir / "first/claude").string());
}

TEST(CLILocator, ReadsTheCodexVersionOncePerExecutable) {
    Fixture f;
    CLILocator locator(f.options(""));
    fs::path codex = f.dir / "bin/codex";
    // Counts its runs; exits with an error status, which does not matter when a version is printed.
    writeScript(codex, "#!/bin/sh\necho run >> \"$COUNT\"\necho \"codex-cli $VERSION\"\nexit 3\n");
    CLIInstall install{codex, {{"COUNT", (f.dir / "count").string()}, {"VERSION", "0.150.2"}}};

    EXPECT_EQ(locator.codexVersion(install), (std::vector<int>{0, 150, 2}));
    install.environment["VERSION"] = "0.170.0";
    EXPECT_EQ(locator.codexVersion(install), (std::vector<int>{0, 150, 2})) << "kept for the executable";
    EXPECT_EQ(locator.codexVersion(install, true), (std::vector<int>{0, 170, 0})) << "forced";
    EXPECT_EQ(test::readFile(f.dir / "count"), "run\nrun\n");

    install.environment["VERSION"] = "unknown";
    EXPECT_EQ(locator.codexVersion(install, true), std::nullopt);
    EXPECT_EQ(locator.codexVersion(install), (std::vector<int>{0, 170, 0})) << "a failed read stores nothing";
    EXPECT_EQ(locator.codexVersion(CLIInstall{f.dir / "missing/codex", {}}), std::nullopt);
}

TEST(CLILocator, ResolveKeepsItsLookupWhileForcedLookupsReplaceIt) {
    Fixture f;
    f.bin("tools", "claude");
    CLILocator locator(f.options("PATH=\"$HOME/tools:/usr/bin:/bin\""));
    // Readers resolve without forcing while others keep replacing the shared lookup: each reader
    // must read the lookup it was handed, never one freed under it.
    constexpr int readers = 4;
    constexpr int forcers = 2;
    constexpr int forcedLookups = 25;
    std::atomic<int> forcersLeft{forcers};
    std::atomic<int> wrong{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < forcers; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < forcedLookups; ++n) {
                auto claude = locator.resolve(Harness::claude, true);
                if (!claude || claude->executable != f.dir / "tools/claude") {
                    ++wrong;
                }
            }
            --forcersLeft;
        });
    }
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([&] {
            while (forcersLeft.load() > 0) {
                auto claude = locator.resolve(Harness::claude);
                if (!claude || claude->executable != f.dir / "tools/claude" || claude->environment.empty()) {
                    ++wrong;
                }
                ++reads;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(CLILocator, ACopySharesTheLookupAndOutlivesTheOriginal) {
    Fixture f;
    f.bin("tools", "claude");
    auto original = std::make_unique<CLILocator>(f.options("PATH=\"$HOME/tools:/usr/bin:/bin\""));
    CLILocator copy = *original;
    ASSERT_TRUE(original->resolve(Harness::claude));
    original.reset();
    auto claude = copy.resolve(Harness::claude);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->executable, f.dir / "tools/claude");
    EXPECT_EQ(f.flags(), "-l -i\n") << "the copy answers from the lookup the original made";
}

TEST(CLILocator, BaseEnvironmentCarriesOnlyTheNamedVariables) {
    Environment application{{"HOME", "/home/u"},
                            {"USER", "u"},
                            {"SSH_AUTH_SOCK", "/run/a"},
                            {"PATH", "/evil"},
                            {"SHELL", "/bin/bash"},
                            {"API_KEY", "k"},
                            {"XDG_RUNTIME_DIR", "/run/user/1000"},
                            {"XDG_CONFIG_HOME", "/session/config"},
                            {"XDG_DATA_HOME", "/session/data"},
                            {"XDG_STATE_HOME", "/session/state"},
                            {"XDG_CACHE_HOME", "/session/cache"},
                            {"KORVANTA_CONFIG_DIR", "/session/korvanta"},
                            {"KORVANTA_CHAT_DRIVE", "scenario.json"}};
    EXPECT_EQ(CLILocator::baseEnvironment(application),
              (Environment{{"HOME", "/home/u"},
                           {"USER", "u"},
                           {"SSH_AUTH_SOCK", "/run/a"},
                           {"XDG_RUNTIME_DIR", "/run/user/1000"},
                           {"XDG_CONFIG_HOME", "/session/config"},
                           {"XDG_DATA_HOME", "/session/data"},
                           {"XDG_STATE_HOME", "/session/state"},
                           {"XDG_CACHE_HOME", "/session/cache"},
                           {"KORVANTA_CONFIG_DIR", "/session/korvanta"},
                           {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                           {"SHELL", "/bin/bash"}}));
    EXPECT_EQ(CLILocator::baseEnvironment({}).at("SHELL"), "/bin/sh");
}

} // namespace
} // namespace korvanta::app
