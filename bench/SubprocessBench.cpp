// What one short child process costs through Subprocess::run, and collecting a large output.
#include <benchmark/benchmark.h>

#include "core/Process/Subprocess.hpp"

namespace {

void BM_RunTrue(benchmark::State& state) {
    for (auto _ : state) {
        auto output = korvanta::Subprocess::run("/bin/true", {}, {}, 10);
        benchmark::DoNotOptimize(output.status);
    }
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond);

void BM_RunCollects8MiB(benchmark::State& state) {
    for (auto _ : state) {
        auto output = korvanta::Subprocess::run("/usr/bin/head", {"-c", "8388608", "/dev/zero"}, {}, 30);
        benchmark::DoNotOptimize(output.stdout_.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8388608);
}
BENCHMARK(BM_RunCollects8MiB)->Unit(benchmark::kMillisecond);

} // namespace
