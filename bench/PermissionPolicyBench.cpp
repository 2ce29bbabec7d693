// How long the permission policy takes to judge one request (it decides on the GUI thread):
// korvanta calls carrying prompts of 1 kB to 1 MB (above the size limit a request asks unread),
// read-only commands of the same sizes (the 2 kB one names about as many files as one command may
// before it asks unjudged, each looked up in the file system), and writes whose path lies 10 to 4,000 folders deep
// inside the state folder (the time per folder should stay flat).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;

namespace {

fs::path makeProject() {
    char pattern[] = "/tmp/korvanta-policy-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / ".korvanta/sets");
    fs::create_directories(root / "src");
    return root;
}

PermissionPolicy policyFor(const fs::path& root) {
    return PermissionPolicy(PermissionMode::default_, {root.string()}, "/opt/korvanta/bin/korvanta",
                            SecretPaths({"/home/nobody/.ssh", "/home/nobody/.netrc"}, "/home/nobody"));
}

void judgeKorvantaPrompt(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "korvanta generate --set set-001 --slug fox --title \"Fox\" --prompt - <<'EOF'\n";
    const auto size = static_cast<std::size_t>(state.range(0));
    while (command.size() + 4 < size) {
        command += "A fox in a teal tile; \"quoted\" $(not run) `nor this` | & ; > x \\\n";
    }
    command += "EOF";
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeKorvantaPrompt)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

void judgeReadOnlyCommand(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "rg -n \"a pattern\" src";
    const auto size = static_cast<std::size_t>(state.range(0));
    int n = 0;
    while (command.size() + 24 < size) {
        command += " src/file-" + std::to_string(n++) + ".txt";
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeReadOnlyCommand)->RangeMultiplier(2)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMicrosecond);

void judgeKorvantaSheet(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    std::string command = "korvanta sheet --out .korvanta/sheet.png";
    const auto size = static_cast<std::size_t>(state.range(0));
    int n = 0;
    while (command.size() + 24 < size) {
        command += " src/image-" + std::to_string(n++) + ".png";
    }
    const JSONValue input(JSONValue::Object{{"command", command}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Bash", input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(command.size()));
    fs::remove_all(root);
}
BENCHMARK(judgeKorvantaSheet)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMicrosecond);

// A path of `depth` existing folders inside the state folder, made one level at a time (the
// whole path is longer than the system takes in one call).
void judgeDeepWrite(benchmark::State& state) {
    const fs::path root = makeProject();
    const PermissionPolicy policy = policyFor(root);
    const auto depth = static_cast<int>(state.range(0));
    int folder = ::open((root / ".korvanta").c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = (root / ".korvanta").string();
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(folder, "d", 0755);
        int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
        path += "/d";
    }
    ::close(folder);
    path += "/icon.png";
    const JSONValue input(JSONValue::Object{{"file_path", path}});
    if (policy.decide("Write", input) != PermissionPolicy::Decision::allow) {
        state.SkipWithError("the deep write was not allowed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(policy.decide("Write", input));
    }
    state.counters["per folder"] = benchmark::Counter(static_cast<double>(state.iterations()) * depth,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Removing goes level by level as well.
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(judgeDeepWrite)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
