/*
 * Pins the argument lists, environment and terminal command text that Claude Code is started with.
 * Expected argument lists come from expectedList, which extends the shared prefix in common, so a
 * changed option is updated in one place. Two tests let the system judge by starting real children
 * with posix_spawn: one measures the longest argument a program can be given, the other has
 * /bin/sh split the terminal command into words. The tests share only constants and helpers, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "TestSupport.hpp"
#include "agent/Claude/ClaudeLaunch.hpp"
#include "agent/Conversation/LoginEnvironment.hpp"
#include "agent/Conversation/LaunchError.hpp"

using namespace korvanta::agent;
using Strings = std::vector<std::string>;
namespace test = korvanta::test;

// POSIX leaves this declaration to the program; both spawns pass it on so that children inherit
// the test's environment.
extern char** environ;

namespace {

// The last entry is an option still waiting for its value, so the mode word must be the next thing
// appended.
const Strings common = {"-p",
                        "--verbose",
                        "--input-format",
                        "stream-json",
                        "--output-format",
                        "stream-json",
                        "--include-partial-messages",
                        "--permission-prompt-tool",
                        "stdio",
                        "--permission-mode"};

// The mode is the word on the command line, not the enumerator: both manual and default_ are
// expected as "default". Whole lists are compared, so the order of the pushes counts.
Strings expectedList(const char* mode, const std::string& prompt, const Strings& tail) {
    Strings out = common;
    out.push_back(mode);
    for (const char* part : {"--strict-mcp-config", "--disable-slash-commands", "--system-prompt-snapshot", "off"}) {
        out.push_back(part);
    }
    // Every mode but auto makes each tool that reads or writes ask the application.
    if (std::string(mode) != "auto") {
        out.push_back("--settings");
        // The two literals join into one argument that is compared as text, so even a different
        // order of the tools fails the test.
        out.push_back(R"({"permissions":{"ask":["Bash","Read","Grep","Glob","LS","NotebookRead","Monitor","Edit",)"
                      R"("Write","MultiEdit","NotebookEdit"]}})");
    }
    // The prompt comes after the fixed options and before the tail; with an empty tail it is the
    // last element, which the checks on back() rely on.
    out.push_back("--append-system-prompt");
    out.push_back(prompt);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Starts a program with one extra argument of `size` bytes; the error number, 0 when it started.
int spawnWithArgument(std::size_t size) {
    // The size leaves out the closing NUL, which the string adds by itself.
    std::string big(size, 'x');
    char* argv[] = {const_cast<char*>("/bin/true"), big.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno.
    int error = posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    if (error == 0) {
        int status = 0;
        // Reaps the child so that no zombie is left; after a failed start there is no pid to wait
        // for.
        waitpid(pid, &status, 0);
    }
    return error;
}

} // namespace

TEST(ClaudeLaunchTests, ArgumentLists) {
    using M = PermissionMode;
    using O = std::optional<std::string>;
    struct Case {
        const char* name;
        M mode;
        O resume, session, model;
        const char* cliWord;
        Strings tail;
    };
    // A new session without a model gets no --model at all, while a resumed one gets an explicit
    // "--model default". When both ids are given, the new one is dropped.
    const Case cases[] = {
        {"new, nothing chosen", M::default_, {}, {}, {}, "default", {}},
        {"new with id", M::auto_, {}, "3F2504E0-4F89-11D3-9A0C-0305E82C3301", {}, "auto",
         {"--session-id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}},
        {"new with id and model", M::manual, {}, "s-1", "sonnet", "default",
         {"--session-id", "s-1", "--model", "sonnet"}},
        {"new with model only", M::manual, {}, {}, "opus", "default", {"--model", "opus"}},
        {"resumed", M::default_, "abc_1.2", {}, {}, "default", {"--resume", "abc_1.2", "--model", "default"}},
        {"resumed with model", M::auto_, "abc", {}, "opus", "auto", {"--resume", "abc", "--model", "opus"}},
        {"resume wins over a new id", M::default_, "old", "new", {}, "default", {"--resume", "old", "--model", "default"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeLaunch::arguments(c.mode, "Be brief.", c.resume, c.session, c.model),
                  expectedList(c.cliWord, "Be brief.", c.tail))
            << c.name;
    }
    // An empty prompt is still passed as an argument of its own.
    EXPECT_EQ(ClaudeLaunch::arguments(PermissionMode::default_, "", {}, {}, {}).back(), "");
}

// A folder whose settings are not to be used: the user's settings alone, right after the fixed
// options, and nothing else changes; with them (a trusted folder, or one with none) the list is
// exactly the one above.
TEST(ClaudeLaunchTests, AFoldersOwnSettingsLeftOut) {
    // Auto mode has no --settings pair, so running both modes shows that the position checked
    // below does not depend on it.
    for (const auto mode : {PermissionMode::default_, PermissionMode::auto_}) {
        Strings with = ClaudeLaunch::arguments(mode, "p", {}, "s-1", {}, true);
        EXPECT_EQ(with, ClaudeLaunch::arguments(mode, "p", {}, "s-1", {}));
        Strings without = ClaudeLaunch::arguments(mode, "p", {}, "s-1", {}, false);
        const auto at = std::find(without.begin(), without.end(), "--setting-sources");
        ASSERT_NE(at, without.end());
        EXPECT_EQ(*(at + 1), "user");
        // common fills indexes 0 to 9, the mode word is 10 and the four fixed options are 11 to
        // 14, so the new pair starts at 10 + 5 = 15.
        EXPECT_EQ(at - without.begin(), static_cast<long>(common.size()) + 5);
        // Taking out the option and its value must give back the other list; erasing invalidates
        // the iterator, so this comes after its last use.
        without.erase(at, at + 2);
        EXPECT_EQ(without, with);
    }
}

TEST(ClaudeLaunchTests, SessionIdsMustBePlainTokens) {
    // Each id is tried both as the resumed and as the new one. Dots and underscores are allowed,
    // as "abc_1.2" above shows.
    for (const char* id : {"-rf", "--model=x", "x; touch pwned", "../x", "", "a b", "a/b"}) {
        EXPECT_THROW(ClaudeLaunch::arguments(PermissionMode::default_, "p", std::string(id), {}, {}), LaunchError) << id;
        EXPECT_THROW(ClaudeLaunch::arguments(PermissionMode::default_, "p", {}, std::string(id), {}), LaunchError) << id;
    }
}

TEST(ClaudeLaunchTests, SystemPromptLengthIsTheSystemsArgumentLimit) {
    const std::size_t limit = ClaudeLaunch::maxArgumentBytes();
    // The limit is the system's own: one byte more and the start fails.
    EXPECT_EQ(spawnWithArgument(limit), 0);
    EXPECT_EQ(spawnWithArgument(limit + 1), E2BIG);

    std::string longest(limit, 'p');
    EXPECT_EQ(ClaudeLaunch::arguments(PermissionMode::default_, longest, {}, {}, {}).back(), longest);
    try {
        ClaudeLaunch::arguments(PermissionMode::default_, longest + "p", {}, {}, {});
        FAIL() << "no error";
    } catch (const LaunchError& error) {
        EXPECT_EQ(std::string(error.what()), "The system prompt is too long for Claude Code's command line: " +
                                                 std::to_string(limit + 1) + " bytes, at most " + std::to_string(limit) +
                                                 " fit.");
    }
}

TEST(ClaudeLaunchTests, Environment) {
    // PWD and BASH_MAX_TIMEOUT_MS hold values that must be replaced, while LANG must pass through;
    // the tool folder loses its trailing slash when it joins PATH.
    korvanta::Environment login = {{"PATH", "/usr/bin:/bin"}, {"PWD", "/elsewhere"}, {"BASH_MAX_TIMEOUT_MS", "5"}, {"LANG", "de_DE.UTF-8"}};
    auto env = ClaudeLaunch::environment(login, "/home/u/app", std::string("/opt/korvanta/bin/"));
    EXPECT_EQ(env["PATH"], "/usr/bin:/bin:/opt/korvanta/bin");
    EXPECT_EQ(env["PWD"], "/home/u/app");
    EXPECT_EQ(env["BASH_DEFAULT_TIMEOUT_MS"], "900000");
    EXPECT_EQ(env["BASH_MAX_TIMEOUT_MS"], "1200000");
    EXPECT_EQ(env["LANG"], "de_DE.UTF-8");

    auto plain = LoginEnvironment::make(login, "/home/u/app", std::nullopt);
    EXPECT_EQ(plain["PATH"], "/usr/bin:/bin");
    EXPECT_EQ(plain.count("BASH_DEFAULT_TIMEOUT_MS"), 0u);
    // Without a PATH the folder stands alone, with no colon, since an empty entry would mean the
    // current folder.
    EXPECT_EQ(LoginEnvironment::make({}, "/a", std::string("/t"))["PATH"], "/t");
}

TEST(ClaudeLaunchTests, AppendingToTheSearchPath) {
    using O = std::optional<std::string>;
    struct Case {
        const char* folder;
        O path;
        const char* expected;
    };
    // A folder already listed, with or without a trailing slash, leaves the path untouched, empty
    // entries included. The root keeps its slash.
    const Case cases[] = {
        {"/opt/k/bin", {}, "/opt/k/bin"},
        {"/opt/k/bin/", std::string(""), "/opt/k/bin"},
        {"/opt/k/bin/", std::string("/usr/bin:/opt/k/bin"), "/usr/bin:/opt/k/bin"},
        {"/opt/k/bin", std::string("/usr/bin::/opt/k/bin/:"), "/usr/bin::/opt/k/bin/:"},
        {"/opt/k/bin", std::string("/usr/bin"), "/usr/bin:/opt/k/bin"},
        {"/", std::string("/usr/bin"), "/usr/bin:/"},
        {"/", std::string("/usr/bin:/"), "/usr/bin:/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginEnvironment::appending(c.folder, c.path), c.expected) << c.folder;
    }
}

TEST(ClaudeLaunchTests, TerminalCommandTexts) {
    EXPECT_EQ(ClaudeLaunch::terminalCommand("/Users/a b/claude", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", true, {}),
              "exec '/Users/a b/claude' --resume 3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // A quote inside single quotes is written by closing them, adding an escaped quote and opening
    // them again.
    EXPECT_EQ(ClaudeLaunch::terminalCommand("/usr/bin/claude", "s1", false, std::string("/tmp/k/prompt it's.md")),
              "exec /usr/bin/claude --session-id s1 --append-system-prompt-file '/tmp/k/prompt it'\\''s.md' "
              "--system-prompt-snapshot off");
}

// A real shell reads each part of the command as one word, whatever the session id holds.
TEST(ClaudeLaunchTests, TerminalCommandIsParsedByARealShell) {
    test::TempDir temp;
    auto standIn = temp / "claude stand-in";
    auto out = temp / "args";
    test::writeFile(standIn, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_OUT\"\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    for (bool resume : {true, false}) {
        // Unlike arguments, terminalCommand accepts this id, so quoting alone must keep it one
        // word.
        std::string command = ClaudeLaunch::terminalCommand(standIn.string(), "x; touch pwned", resume,
                                                            (temp / "it's a file.md").string());
        std::string script = "cd '" + temp.path().string() + "' && ARGS_OUT='" + out.string() + "' && export ARGS_OUT && " + command;
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
        int status = 0;
        // The output file is complete only once the child has ended.
        waitpid(pid, &status, 0);
        EXPECT_EQ(test::readFile(out), std::string(resume ? "--resume" : "--session-id") + "\nx; touch pwned\n"
                                           "--append-system-prompt-file\n" + (temp / "it's a file.md").string() +
                                           "\n--system-prompt-snapshot\noff\n");
        EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
    }
}
