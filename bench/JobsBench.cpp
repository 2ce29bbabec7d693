// The costs the application pays on each refresh: reading 50 job markers with their liveness,
// finding the hosting agent, and asking every icon of a project whether it has a build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/Process/ProcessTree.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/StateCoding.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

// Measures job reading and build lookups against throwaway projects on disk, and host detection
// against the process tree the benchmark runs in. Each disk benchmark fills its project before the
// timed loop and removes it afterwards. This helper creates the root folder; mkdtemp fills in the
// name in place, hence the writable array, and the caller must delete the folder.
fs::path temporaryProject() {
    char pattern[] = "/tmp/korvanta-bench-XXXXXX";
    return ::mkdtemp(pattern);
}

void BM_ReadJobs(benchmark::State& state) {
    fs::path root = temporaryProject();
    ProjectStore store(root);
    auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        // The benchmark's own process id makes each marker refer to a process that is alive during
        // the reads.
        store.writeJob(JobMarker::make("r-" + std::to_string(i), static_cast<std::int32_t>(::getpid()), "set-001",
                                       "icon-" + std::to_string(i), "Icon", JobMarker::Mode::generate,
                                       StateCoding::now()));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.readJobs());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ReadJobs)->Arg(50);

void BM_Host(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProcessTree::host());
    }
}
BENCHMARK(BM_Host);

void BM_HasBuild(benchmark::State& state) {
    fs::path root = temporaryProject();
    ProjectStore store(root);
    auto icons = static_cast<int>(state.range(0));
    for (int i = 0; i < icons; ++i) {
        std::string slug = "icon-" + std::to_string(i);
        fs::create_directories(store.buildFolder("set-001", slug, "main"));
        fs::create_directories(store.buildFolder("set-001", slug, "dusk"));
        // Every icon gets both build folders, but only even ones get a build.json, and only under
        // dusk: 250 of 500.
        if (i % 2 == 0) {
            std::ofstream(store.buildFolder("set-001", slug, "dusk") / "build.json") << "{}";
        }
    }
    // One iteration asks about all icons, so the time is per project, not per lookup.
    for (auto _ : state) {
        int built = 0;
        for (int i = 0; i < icons; ++i) {
            built += store.hasBuild("set-001", "icon-" + std::to_string(i)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(built);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_HasBuild)->Arg(500);

} // namespace
