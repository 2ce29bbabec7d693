/*
 * Runs real child processes through Subprocess and checks what comes back: status, both output
 * streams, time-outs, and the state the child starts in. Most tests use Subprocess::run, which
 * starts a child, gathers its output and returns once it has ended or been stopped. The later ones
 * use Subprocess::spawn, where the caller holds the pipes and must close, read and wait in the
 * right order. Elapsed times are compared with wide bounds, so that a slow machine passes while a
 * hang does not.
 */
#include "core/Process/Subprocess.hpp"

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child sees no other variables than these, so PATH must be here for the shell to find sleep,
// head and tr.
const Environment plainEnvironment{{"PATH", "/usr/bin:/bin"}};

struct RunCase {
    const char* name;
    std::string script;
    double timeout;
    // An exit code as it stands, or the negated signal number when a signal ended the child: exit
    // 3 gives 3, SIGTERM gives -SIGTERM.
    std::int32_t status;
    std::string stdout_;
    std::string stderr_;
    bool timedOut;
    // The expected standard output is stdout_ repeated this many times (built when the test runs:
    // parameters are made, and copied, at every start of the test program).
    std::size_t stdoutRepeats = 1;
};

class SubprocessRunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(SubprocessRunTable, GivesStatusOutputAndTimeOut) {
    const auto& c = GetParam();
    auto output = Subprocess::run("/bin/sh", {"-c", c.script}, plainEnvironment, c.timeout);
    EXPECT_EQ(output.status, c.status);
    std::string expectedOutput;
    for (std::size_t i = 0; i < c.stdoutRepeats; ++i) {
        expectedOutput += c.stdout_;
    }
    EXPECT_EQ(output.stdout_, expectedOutput);
    EXPECT_EQ(output.stderr_, c.stderr_);
    EXPECT_EQ(output.timedOut, c.timedOut);
    EXPECT_FALSE(output.truncated);
}

// The large case writes 1000 x 3000 = 3,000,000 bytes, far more than a pipe holds, so the child
// would block for good if its output were read only after it ended. In the time-out case exec puts
// sleep in the shell's place, so the status is that of the process the signal ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubprocessRunTable,
    ::testing::Values(RunCase{"bothStreamsAndStatus3", "printf out; printf err >&2; exit 3", 10, 3, "out", "err", false},
                      RunCase{"silentSuccess", "true", 10, 0, "", "", false},
                      RunCase{"crashBySignal", "kill -SEGV $$", 10, -SIGSEGV, "", "", false},
                      RunCase{"terminatedAtTimeOut", "echo before; exec sleep 30", 0.5, -SIGTERM, "before\n", "",
                              true},
                      RunCase{"largeOutputDoesNotStall", "head -c 3000000 /dev/zero | tr '\\0' x; echo >&2 done", 30,
                              0, std::string(1000, 'x'), "done\n", false, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

// An ignored signal stays ignored across exec, so sleep disregards TERM as the shell does. Were
// sleep to die of it, the shell would go on and print "survived"; only SIGKILL leaves "armed" as
// the whole output.
TEST(Subprocess, TermIgnoringChildIsKilledAfterTheGrace) {
    auto start = Clock::now();
    auto output = Subprocess::run("/bin/sh", {"-c", "trap '' TERM; echo armed; sleep 30; echo survived"},
                                  plainEnvironment, 1);
    double elapsed = secondsSince(start);
    EXPECT_TRUE(output.timedOut);
    EXPECT_EQ(output.status, -SIGKILL);
    EXPECT_EQ(output.stdout_, "armed\n");
    // One second of time-out plus the grace; a generous upper bound shows it did not hang.
    EXPECT_GE(elapsed, 1.0 + 3.0 - 0.1);
    EXPECT_LT(elapsed, 20.0);
}

// The background sleep inherits both output pipes and keeps them open for 30 seconds, so waiting
// for end of file would run into the time-out of 25. The run has to return on the shell's exit
// instead, well under 15 seconds.
TEST(Subprocess, GrandchildHoldingThePipesDoesNotStallTheRun) {
    auto start = Clock::now();
    auto output = Subprocess::run("/bin/sh", {"-c", "sleep 30 & echo $!; echo bye >&2"}, plainEnvironment, 25);
    double elapsed = secondsSince(start);
    EXPECT_EQ(output.status, 0);
    EXPECT_FALSE(output.timedOut);
    EXPECT_EQ(output.stderr_, "bye\n");
    EXPECT_LT(elapsed, 15.0);
    pid_t grandchild = std::atoi(output.stdout_.c_str());
    // atoi gives 0 for text that is no number, and kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(grandchild, 1);
    ::kill(grandchild, SIGKILL);
}

TEST(Subprocess, TimeOutStopsTheWholeGroup) {
    test::TempDir dir;
    auto marker = dir / "late";
    auto output = Subprocess::run(
        "/bin/sh", {"-c", "(sleep 2; touch '" + marker.string() + "') & sleep 30"}, plainEnvironment, 0.5);
    EXPECT_TRUE(output.timedOut);
    // The run ends no sooner than 0.5 seconds after the start, so this wait reaches past 3
    // seconds. A subshell still alive would have made the marker at about 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(fs::exists(marker)) << "the grandchild outlived the time-out";
}

TEST(Subprocess, MissingOrNonExecutableFileThrows) {
    test::TempDir dir;
    test::writeFile(dir / "plain", "#!/bin/sh\necho hi\n");
    // A folder is refused with the same words as a file without the execute bit: exec gives EACCES
    // for both.
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "missing", "No such file or directory"},
        {dir / "plain", "Permission denied"},
        {dir.path(), "Permission denied"},
    };
    for (const auto& [path, words] : cases) {
        try {
            Subprocess::run(path, {}, plainEnvironment, 5);
            ADD_FAILURE() << path << " started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot start " + path.string() + ": " + words);
        }
    }
}

TEST(Subprocess, ChildGetsExactlyTheArgumentsAndEnvironmentPassed) {
    test::ScopedEnv leaked("KORVANTA_SHOULD_NOT_LEAK", "1");
    Environment environment{{"ALPHA", "1"}, {"BETA", "two words"}, {"EMPTY", ""}};
    auto output = Subprocess::run("/usr/bin/env", {}, environment, 10);
    EXPECT_EQ(output.stdout_, "ALPHA=1\nBETA=two words\nEMPTY=\n");

    // No shell stands between, so $HOME and * arrive unexpanded. printf repeats its format for
    // each argument, which makes the empty one show as [].
    auto echoed = Subprocess::run("/usr/bin/printf", {"[%s]", "a b", "", "$HOME", "*"}, {}, 10);
    EXPECT_EQ(echoed.stdout_, "[a b][][$HOME][*]");
}

TEST(Subprocess, ChildInheritsOnlyStandardStreamsDefaultSignalsAndOwnGroup) {
    // Things a careless parent leaves around: a descriptor without close-on-exec, an ignored
    // and a blocked signal.
    int leaked = ::open("/dev/null", O_RDONLY);
    // A lower number would mean that a standard stream was closed and the file took its place, and
    // the probe's list of descriptors would prove nothing.
    ASSERT_GE(leaked, 3);
    auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);

    auto output = Subprocess::run(test::helperPath("proc_probe"), {}, {}, 10);

    // Put back before the checks, so that later tests have the old mask and handler.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGPIPE, oldPipe);
    ::close(leaked);

    EXPECT_EQ(output.status, 0) << output.stderr_;
    EXPECT_EQ(output.stdout_,
              "fds=0 1 2\nignored=0000000000000000\nblocked=0000000000000000\nleader=yes\n");
}

TEST(Subprocess, StdinReadsTheNullDevice) {
    // cat without arguments copies its input, so it ends at once only if that input is already at
    // its end.
    auto output = Subprocess::run("/bin/cat", {}, {}, 10);
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout_, "");
}

TEST(Subprocess, TickIsCalledWhileTheChildRuns) {
    int ticks = 0;
    auto output = Subprocess::run("/bin/sleep", {"1"}, {}, 10, 0.2, [&] { ++ticks; });
    EXPECT_EQ(output.status, 0);
    // One second at 0.2 per tick makes about five; the bounds leave room for a slow machine and
    // one extra call.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 6);
}

TEST(Subprocess, SpawnGivesPipesForALongLivedChild) {
    Subprocess::SpawnOptions options;
    options.stdinStream = Subprocess::Stream::pipe;
    options.stderrStream = Subprocess::Stream::null;
    test::TempDir dir;
    options.workingDirectory = dir.path();
    auto process = Subprocess::spawn("/bin/sh", {"-c", "pwd; while read line; do echo \"got $line\"; done"},
                                     plainEnvironment, options);
    ASSERT_GE(process.stdinFD(), 0);
    ASSERT_GE(process.stdoutFD(), 0);
    EXPECT_EQ(process.stderrFD(), -1);
    std::string line = "one\ntwo\n";
    ASSERT_EQ(::write(process.stdinFD(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // The shell's read loop ends only at end of file. With this end left open, the child would
    // wait for more lines and the loop below for more output, and neither would finish.
    process.closeStdin();
    std::string received;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(process.stdoutFD(), buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(received, dir.path().string() + "\ngot one\ngot two\n");
}

TEST(Subprocess, DroppingARunningChildKillsAndReapsIt) {
    pid_t pid;
    {
        // Leaving this block destroys the process object while sleep still has most of its 30
        // seconds to go.
        auto process = Subprocess::spawn("/bin/sleep", {"30"}, {});
        pid = process.pid();
    }
    // Reaped: the pid no longer names a child of ours.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // waitpid would have given 0 for a child still running and the pid for one that ended
    // unreaped; ECHILD means neither is left.
    EXPECT_EQ(errno, ECHILD);
}

TEST(Subprocess, MakeTempDirectory) {
    test::TempDir dir;
    auto made = Subprocess::makeTempDirectory("korvanta-run-", dir.path());
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_EQ(made.filename().string().substr(0, 13), "korvanta-run-");
    // The 13 characters of the prefix and 6 that make the name unique.
    EXPECT_EQ(made.filename().string().size(), 19u);
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // Only the owner may enter, list or write the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto missing = dir / "nope";
    try {
        Subprocess::makeTempDirectory("x-", missing);
        ADD_FAILURE() << "made a folder in a missing folder";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::io);
        EXPECT_EQ(error.message(), "Cannot create a temp folder in " + missing.string() + " (No such file or directory, errno 2)");
    }
}

} // namespace
} // namespace korvanta
