/*
 * Checks the record of a running build: its JSON form, the test for whether its builder is still
 * alive, and the round number taken from the plan files on disk. A record counts as live only if
 * it says running and its pid belongs to a living process that can be the one that wrote it. The
 * tests for this use real child processes, since made-up numbers could not show a zombie or a pid
 * in use by another process.
 */
#include <gtest/gtest.h>

#include <set>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Build/BuildRun.hpp"

// Handed to posix_spawn so that the child gets the environment of the test.
extern char** environ;

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

Date at(double seconds) { return *StateCoding::dateFromSeconds(seconds); }

// 2026-03-01T12:00:10Z
constexpr double march1 = 1772366410;

// A real child process; killed and reaped when the object goes.
class Child {
public:
    // The argv entries point into the strings of arguments, which is taken by value and so
    // outlives the spawn call. The list must end in a null pointer, and argv[0] must be a full
    // path, as posix_spawn does not search PATH. If the spawn fails the pid is set to -1, which
    // the tests check for.
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Child() {
        // The guard is vital: kill with -1 would signal every process the user may signal, and
        // with 0 the whole process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits until the child has exited but leaves it unreaped: a zombie.
    void waitForZombie() {
        // WNOWAIT reports the exit without reaping, so the pid stays taken by the zombie until the
        // destructor collects it.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }

private:
    pid_t pid_ = -1;
};

// Only the fields that isLive is tested on vary; updated is simply set to the same time as
// started.
BuildRun run(BuildRun::State state, std::int32_t pid, Date started) {
    return BuildRun(state, std::string("draw"), {"preview", "draw"}, std::nullopt, pid, std::nullopt, 1, started, started);
}

} // namespace

TEST(BuildRunTest, WritesTheGoldenFileAndReadsItBack) {
    BuildRun record(BuildRun::State::running, std::nullopt, {"preview", "draw"}, std::nullopt, 4242, std::nullopt, 2,
                    at(march1) + std::chrono::milliseconds(700), at(march1) + std::chrono::milliseconds(1200));
    // Both times are cut down to whole seconds, not rounded: 700 milliseconds become 0 and 1200
    // become 1 second.
    EXPECT_EQ(record.started, at(march1));
    EXPECT_EQ(record.updated, at(march1) + std::chrono::seconds(1));
    std::string bytes = record.encoded();
    EXPECT_EQ(bytes, test::readFile(test::fixturePath("Build/run.json")));
    auto back = BuildRun::decoded(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
}

TEST(BuildRunTest, DecodingTable) {
    // The fields shared by most cases. The cases without a round or with a pid that is too large
    // are written out in full, since they need to change these very fields. A pid of 2147483648 is
    // one past the signed 32-bit range.
    std::string rest = R"("stages":["a"],"pid":7,"round":1,"started":"2026-03-01T12:00:10Z","updated":"2026-03-01T12:00:11Z")";
    struct Case {
        std::string body;
        bool reads;
    } cases[] = {
        {R"({"state":"running",)" + rest + "}", true},                // no schema: 1
        {R"({"schema":null,"state":"done",)" + rest + "}", true},
        {R"({"schema":0,"state":"failed","failed":"x",)" + rest + "}", true},
        {R"({"schema":2,"state":"running",)" + rest + "}", false},
        {R"({"state":"paused",)" + rest + "}", false},
        {R"({"state":"Running",)" + rest + "}", false},
        {R"({"state":"running","stages":["a"],"pid":7,"started":"2026-03-01T12:00:10Z","updated":"2026-03-01T12:00:11Z"})", false},
        {R"({"state":"running","host":4294967296,)" + rest + "}", false},
        {R"({"state":"running","unknown":{"a":1},)" + rest + "}", true},
        {R"({"state":"running","stages":["a"],"pid":2147483648,"round":1,"started":"2026-03-01T12:00:10Z","updated":"2026-03-01T12:00:11Z"})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildRun::decoded(c.body).has_value(), c.reads) << c.body;
    }
    auto fraction = BuildRun::decoded(
        R"({"state":"running","stages":[],"pid":7,"round":1,"started":"2026-03-01T12:00:10.5Z","updated":"2026-03-01T12:00:11.25Z"})");
    ASSERT_TRUE(fraction);
    // As in BuildRecord, reading keeps fractions that the constructor would cut.
    EXPECT_EQ(fraction->started, at(march1) + std::chrono::milliseconds(500));
    EXPECT_EQ(fraction->updated, at(march1) + std::chrono::milliseconds(1250));
}

TEST(BuildRunTest, IsLiveFollowsTheBuilderProcess) {
    Child sleeper({"/bin/sleep", "30"});
    ASSERT_GT(sleeper.pid(), 0);
    Date now = StateCoding::now();
    // The time is taken just after the spawn, so the process is at least as old as the record and
    // may be its builder. With a start 3 seconds earlier the process is younger than the record,
    // which means the pid was given out again.
    EXPECT_TRUE(run(BuildRun::State::running, sleeper.pid(), now).isLive());
    // The same pid when the record says its builder started well before this process did.
    EXPECT_FALSE(run(BuildRun::State::running, sleeper.pid(), now - std::chrono::seconds(3)).isLive());
    EXPECT_FALSE(run(BuildRun::State::done, sleeper.pid(), now).isLive());
    EXPECT_FALSE(run(BuildRun::State::failed, sleeper.pid(), now).isLive());
    EXPECT_FALSE(run(BuildRun::State::running, 0, now).isLive());
    EXPECT_FALSE(run(BuildRun::State::running, -1, now).isLive());

    Child quick({"/bin/true"});
    ASSERT_GT(quick.pid(), 0);
    quick.waitForZombie();
    // A zombie still owns its pid, so merely asking whether the pid exists would call this build
    // live. Its process has exited and can do no more work.
    EXPECT_FALSE(run(BuildRun::State::running, quick.pid(), now).isLive());
}

TEST(BuildRunTest, RoundCountsPlanVersions) {
    test::TempDir dir;
    EXPECT_EQ(BuildRun::roundIn(dir.path()), 0);
    EXPECT_EQ(BuildRun::roundIn(dir / "missing"), 0);
    test::writeFile(dir / "rounds/plan-1.json", "{}");
    test::writeFile(dir / "rounds/plan-2.json", "{}");
    test::writeFile(dir / "rounds/notes.txt", "");
    test::writeFile(dir / "rounds/Plan-3.json", "{}");
    // Two of the four files count: notes.txt does not match, and Plan-3.json fails on its capital
    // letter.
    EXPECT_EQ(BuildRun::roundIn(dir.path()), 2);
    fs::create_directories(dir / "plan.json"); // a folder of that name counts too
    EXPECT_EQ(BuildRun::roundIn(dir.path()), 3);
    // The part after the dash is not read as a number. Files are counted, so a name without any
    // number still adds one: three plans in rounds and plan.json make 4.
    test::writeFile(dir / "rounds/plan-.json", "{}");
    EXPECT_EQ(BuildRun::roundIn(dir.path()), 4);
}
