/*
 * Checks how Linux processes are read, judged alive or dead, and recognised as a Claude or Codex
 * host. Made-up entries test the rules first, then real children test them against the system. For
 * the host cases, one helper program is copied under several names and started in chains with a
 * probe at the bottom, whose output names the ancestor it found. That output is compared with the
 * pid of the first program in the chain. Children have to be reaped, by run, by stop or in the
 * test itself, because an unreaped one stays behind as a zombie.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Process/ProcessTree.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// The pid is that of the first program started. It has been reaped by the time a test sees it, so
// it serves only for comparison with the output.
struct ChainRun {
    pid_t pid = 0;
    std::string output;
};

// Starts a program with its stdout on a pipe, reads all of it and reaps the program.
ChainRun run(const std::vector<std::string>& arguments) {
    int fds[2];
    // With O_CLOEXEC the child loses both pipe ends when the program starts. Only the copy made on
    // descriptor 1 stays open, since dup2 clears the flag.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // posix_spawn wants pointers to non-const text but doesn't change it. The pointers stay
        // valid because arguments outlives the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ChainRun result;
    int error = ::posix_spawn(&result.pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    EXPECT_EQ(error, 0) << arguments[0];
    char buffer[256];
    ssize_t got;
    // Read returns 0 only once each holder of the write end has closed it, including programs
    // further down the chain. The parent's own copy had to be closed before this loop, or it would
    // never end.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    // Reaping comes after reading: a child blocked on a full pipe would never exit if it were
    // waited for first.
    int status = 0;
    ::waitpid(result.pid, &status, 0);
    return result;
}

// A child that runs until it is killed.
pid_t startSleeper(const fs::path& program) {
    // The caller must pass the returned pid to stop, or the child outlives the test.
    pid_t pid = 0;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Takes only a child of this process, since waitpid can't reap others. When it returns, the
// process is gone and not merely signalled.
void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A copy of the chain runner under another name.
fs::path installRunner(const fs::path& at) {
    fs::create_directories(at.parent_path());
    // A real copy gives the process both the wanted command name and the wanted executable path.
    // Through a symbolic link, the executable path would show the target.
    fs::copy_file(test::helperPath("chain_runner"), at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms::owner_all);
    return at;
}

// Has to match the probe's output byte for byte, final line feed included.
std::string expected(pid_t pid, const char* agent) { return std::to_string(pid) + " " + agent + "\n"; }

} // namespace

TEST(ProcessTreeTest, ParsesStatLinesUpToTheLastParenthesis) {
    // A command name may itself hold spaces and parentheses, so the fields can only be counted
    // from the last closing one.
    std::string line = "4242 (a) (b c) S 17 4242 4242 0 -1 4194560 100 0 0 0 5 6 0 0 20 0 1 0 250 1000 100";
    auto info = ProcessTree::parseStat(line, 1000.0, 100);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->comm, "a) (b c");
    EXPECT_EQ(info->parent, 17);
    EXPECT_FALSE(info->zombie);
    // The start field is 250 ticks; at 100 ticks a second that is 2.5 s after a boot at 1000 s, so
    // 1002.5 s.
    EXPECT_EQ(info->started, Date(std::chrono::milliseconds(1'002'500)));
    auto zombie = ProcessTree::parseStat("9 (x) Z 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7 0 0", 0.0, 100);
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->zombie);
    // Cut off before the start time. The two lines below lack the parentheses and a numeric
    // parent.
    EXPECT_FALSE(ProcessTree::parseStat("9 (x) S 1 9", 0.0, 100));
    EXPECT_FALSE(ProcessTree::parseStat("garbage", 0.0, 100));
    EXPECT_FALSE(ProcessTree::parseStat("9 (x) S z 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7 0 0", 0.0, 100));
}

TEST(ProcessTreeTest, ReadsItsOwnEntry) {
    auto info = ProcessTree::info(static_cast<std::int32_t>(::getpid()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->parent, ::getppid());
    EXPECT_FALSE(info->zombie);
    // Linux keeps only 15 bytes of a command name, here "korvanta_core_t", so the full name is
    // tested for starting with it.
    EXPECT_EQ(std::string("korvanta_core_tests").rfind(info->comm, 0), 0u) << info->comm;
    auto now = std::chrono::system_clock::now();
    // The start time is worked out from boot time and ticks, so it may lie slightly off the clock;
    // 2 s of slack allow for that.
    EXPECT_LE(info->started, now + 2s);
    EXPECT_GE(info->started, now - 24h);
    // The second argument limits how many arguments come back, so only the program's own name is
    // returned.
    auto arguments = ProcessTree::arguments(static_cast<std::int32_t>(::getpid()), 1);
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_NE(arguments[0].find("korvanta_core_tests"), std::string::npos);
    EXPECT_FALSE(ProcessTree::info(0));
    EXPECT_TRUE(ProcessTree::arguments(-1, 2).empty());
}

TEST(ProcessTreeTest, JudgesWhatTheSystemSaid) {
    Date started = Date(std::chrono::seconds(1'700'000'000));
    // Builds an entry whose start lies the given time after the record, or before it when
    // negative.
    auto entry = [&](std::chrono::milliseconds after, bool zombie = false) {
        return std::optional<ProcessTree::Info>(ProcessTree::Info{1, "tool", started + after, zombie});
    };
    struct Case {
        const char* what;
        int signalError;
        std::optional<ProcessTree::Info> info;
        bool alive;
    };
    // A missing process or a zombie is dead, while an entry that can't be read counts as alive.
    // Otherwise the start time decides: up to 2 s after the record is accepted, and 2.5 s means
    // that another process now has the pid.
    const Case cases[] = {
        {"no such process", ESRCH, entry(0ms), false},
        {"unreadable entry of another user's process", EPERM, std::nullopt, true},
        {"unreadable entry", 0, std::nullopt, true},
        {"zombie", 0, entry(0ms, true), false},
        {"started before the record", 0, entry(-5000ms), true},
        {"started 2 s after the record", 0, entry(2000ms), true},
        {"started 2.5 s after the record: a reused pid", 0, entry(2500ms), false},
        {"permission error, entry readable", EPERM, entry(1000ms), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessTree::judge(c.signalError, c.info, started), c.alive) << c.what;
    }
    // To kill, 0 means the caller's process group and -1 each process it may signal, so neither
    // can stand for one recorded process.
    EXPECT_FALSE(ProcessTree::isAlive(0, started));
    EXPECT_FALSE(ProcessTree::isAlive(-1, started));
}

TEST(ProcessTreeTest, LiveReapedAndZombieChildren) {
    test::TempDir dir;
    Date before = std::chrono::system_clock::now();
    pid_t live = startSleeper(installRunner(dir / "sleeper"));
    // A record in whole seconds can lie a little before the real start, which the 2 s allowance
    // has to absorb.
    EXPECT_TRUE(ProcessTree::isAlive(live, StateCoding::wholeSeconds(before)));
    // A record written long before this process began names a reused pid.
    EXPECT_FALSE(ProcessTree::isAlive(live, before - 60s));
    stop(live);
    EXPECT_FALSE(ProcessTree::isAlive(live, before));

    pid_t zombie = ::fork();
    // _exit skips the exit handlers and buffered output that the fork copied from the test
    // program.
    if (zombie == 0) {
        ::_exit(0);
    }
    ASSERT_GT(zombie, 0);
    // Waits up to 5 s for the child to end. It must not be reaped here, as that would remove the
    // zombie the test needs.
    for (int i = 0; i < 500; ++i) {
        auto info = ProcessTree::info(zombie);
        if (info && info->zombie) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    auto info = ProcessTree::info(zombie);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->zombie);
    // A signal can still be sent to a zombie without error, so only the state in its entry shows
    // that it has ended.
    EXPECT_FALSE(ProcessTree::isAlive(zombie, before));
    int status = 0;
    ::waitpid(zombie, &status, 0);
}

TEST(ProcessTreeTest, ExecutablePathOfAReplacedBinary) {
    test::TempDir dir;
    fs::path program = installRunner(dir / "bin/claude-old");
    pid_t pid = startSleeper(program);
    // Polls for up to 5 s until the child shows the expected program.
    for (int i = 0; i < 500 && ProcessTree::executablePath(pid) != program.string(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ProcessTree::executablePath(pid), program.string());
    fs::remove(program);
    // Once the file is removed, Linux adds " (deleted)" to the path it reports; the result must
    // come without it.
    EXPECT_EQ(ProcessTree::executablePath(pid), program.string());
    stop(pid);
    EXPECT_FALSE(ProcessTree::executablePath(pid));
}

TEST(ProcessTreeTest, RecognitionRules) {
    using Args = std::vector<std::string>;
    const std::optional<std::string> none;
    const std::string claudeScript = "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js";
    const std::string codexScript = "/usr/lib/node_modules/@openai/codex/bin/codex.js";
    // A plain command name is enough and is case-sensitive. For node and bun the script in the
    // second argument decides, so node alone or with another script is no match. Other names can
    // still match by executable path: a versions folder, the npm package, or a file named claude.
    // That is why claude.exe passes inside the package and fails in /opt/x.
    EXPECT_TRUE(ProcessTree::isClaude("claude", {}, none));
    EXPECT_TRUE(ProcessTree::isClaude("node", Args{"node", claudeScript}, none));
    EXPECT_TRUE(ProcessTree::isClaude("bun", Args{"bun", "/home/u/bin/claude"}, none));
    EXPECT_FALSE(ProcessTree::isClaude("node", Args{"node"}, none));
    EXPECT_FALSE(ProcessTree::isClaude("node", Args{"node", "/srv/app.js"}, none));
    EXPECT_FALSE(ProcessTree::isClaude("Claude", {}, none));
    EXPECT_TRUE(ProcessTree::isClaude("2.1.3", {}, std::string("/home/u/.local/share/claude/versions/2.1.3")));
    EXPECT_TRUE(ProcessTree::isClaude("claude.exe", {},
                                      std::string("/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe")));
    EXPECT_TRUE(ProcessTree::isClaude("claude-wrap", {}, std::string("/opt/x/claude")));
    EXPECT_FALSE(ProcessTree::isClaude("claude.exe", {}, std::string("/opt/x/claude.exe")));
    EXPECT_FALSE(ProcessTree::isClaude("vim", {}, none));

    EXPECT_TRUE(ProcessTree::isCodex("codex", {}, none));
    EXPECT_TRUE(ProcessTree::isCodex("node", Args{"node", codexScript}, none));
    EXPECT_TRUE(ProcessTree::isCodex("bun", Args{"bun", "/x/codex"}, none));
    EXPECT_FALSE(ProcessTree::isCodex("node", Args{"node", claudeScript}, none));
    // Other command names get no executable-path test.
    EXPECT_FALSE(ProcessTree::isCodex("codex-x86_64-un", {}, std::string("/x/@openai/codex/bin/codex-x86_64")));
}

// Members are initialised in the order written, so dir has to stay first: the paths after it are
// built inside it. The two script paths are only passed as arguments and no file is made for them,
// since recognition goes by the path's text.
class HostChainTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path probe = test::helperPath("host_probe");
    fs::path claude = installRunner(dir / "bin/claude");
    fs::path codex = installRunner(dir / "bin/codex");
    fs::path node = installRunner(dir / "bin/node");
    fs::path modules = dir / "lib/node_modules";
    std::string claudeScript = (modules / "@anthropic-ai/claude-code/cli.js").string();
    std::string codexScript = (modules / "@openai/codex/bin/codex.js").string();
};

TEST_F(HostChainTest, NativeClaudeIsTheHost) {
    ChainRun chain = run({claude.string(), "--", probe.string()});
    EXPECT_EQ(chain.output, expected(chain.pid, "claude"));
}

TEST_F(HostChainTest, ClaudeFoundAboveAShell) {
    // The trailing command keeps the shell from replacing itself with the probe, so a shell
    // process really stands between the two.
    ChainRun chain = run({claude.string(), "--", "/bin/sh", "-c", probe.string() + "; true"});
    EXPECT_EQ(chain.output, expected(chain.pid, "claude"));
}

TEST_F(HostChainTest, NodeRunningTheClaudePackageIsTheHost) {
    ChainRun chain = run({node.string(), claudeScript, "--", probe.string()});
    EXPECT_EQ(chain.output, expected(chain.pid, "claude"));
}

TEST_F(HostChainTest, NativeClaudeUnderItsNodePackagePrefersTheNodeProcess) {
    // Both node and the claude below it would be recognised; the expected pid is that of node, the
    // outer one.
    ChainRun chain = run({node.string(), claudeScript, "--", claude.string(), "--", probe.string()});
    EXPECT_EQ(chain.output, expected(chain.pid, "claude"));
}

TEST_F(HostChainTest, ClaudeNativeBinaryInsideTheNpmPackage) {
    // The command name claude.exe says too little by itself, so this match rests on the package
    // folder in the executable path.
    fs::path native = installRunner(modules / "@anthropic-ai/claude-code/bin/claude.exe");
    ChainRun chain = run({native.string(), "--", probe.string()});
    EXPECT_EQ(chain.output, expected(chain.pid, "claude"));
}

TEST_F(HostChainTest, CodexNpmPackageStartingTheNativeCodex) {
    // As with Claude, the outer node process is expected rather than the codex it starts; the
    // second chain shows codex found by itself.
    ChainRun chain = run({node.string(), codexScript, "--", codex.string(), "--", probe.string()});
    EXPECT_EQ(chain.output, expected(chain.pid, "codex"));
    ChainRun native = run({codex.string(), "--", probe.string()});
    EXPECT_EQ(native.output, expected(native.pid, "codex"));
}

TEST_F(HostChainTest, NodeRunningAnotherScriptIsNoAgent) {
    // The tests may themselves run below an agent. The search then goes past node and finds that
    // one, so the expected output is worked out from the test's own host.
    auto own = ProcessTree::host();
    std::string outside = own ? expected(own->pid, std::string(ProcessTree::text(own->agent)).c_str()) : "none\n";
    ChainRun chain = run({node.string(), (dir / "app.js").string(), "--", probe.string()});
    EXPECT_EQ(chain.output, outside);
}

TEST_F(HostChainTest, NothingUnderAPlainShell) {
    // The walk goes on above the test itself; outside any agent that finds nothing.
    auto own = ProcessTree::host();
    std::string outside = own ? expected(own->pid, std::string(ProcessTree::text(own->agent)).c_str()) : "none\n";
    ChainRun chain = run({"/bin/sh", "-c", probe.string() + "; true"});
    EXPECT_EQ(chain.output, outside);
    if (!own) {
        EXPECT_EQ(chain.output, "none\n");
    }
}
