// The command-line tool's own start next to the least program's start, in one run: `korvanta
// --help` and `korvanta version` against /bin/true, each launched the same way (spawned, its
// output to /dev/null, waited for), one after the other each round. The counters give the tool's
// times over the floor's next to the goal (at most 3 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A home of its own, so the tool finds nothing of the user's.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/korvanta-tool-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        environment_ = {"HOME=" + root_.string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                        "XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_STATE_HOME=" + (root_ / "state").string(),
                        "XDG_CACHE_HOME=" + (root_ / "cache").string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::vector<char*> environment() {
        std::vector<char*> list;
        for (auto& entry : environment_) {
            list.push_back(entry.data());
        }
        list.push_back(nullptr);
        return list;
    }

private:
    fs::path root_;
    std::vector<std::string> environment_;
};

Scratch& scratch() {
    static Scratch made;
    return made;
}

// Seconds from the spawn to the end of the program; negative when it failed.
double timed(const std::string& program, std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> env = scratch().environment();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_ToolStartAgainstTrue(benchmark::State& state) {
    const std::string tool = KORVANTA_BENCH_BIN_DIR "/korvanta";
    double help = 0;
    double version = 0;
    double floor = 0;
    int rounds = 0;
    for (auto _ : state) {
        double h = timed(tool, {"--help"});
        double v = timed(tool, {"version"});
        double f = timed("/bin/true", {});
        if (h < 0 || v < 0 || f < 0) {
            state.SkipWithError("a program failed");
            return;
        }
        help += h;
        version += v;
        floor += f;
        ++rounds;
    }
    state.counters["help_ms"] = 1000 * help / rounds;
    state.counters["version_ms"] = 1000 * version / rounds;
    state.counters["true_ms"] = 1000 * floor / rounds;
    state.counters["x_help"] = help / floor;
    state.counters["x_version"] = version / floor;
    state.counters["goal_at_most"] = 3;
}
BENCHMARK(BM_ToolStartAgainstTrue)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
