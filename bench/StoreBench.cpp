#include <benchmark/benchmark.h>

#include "core/Store/StateCoding.hpp"

static void BM_FormatDate(benchmark::State& state) {
    auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvanta::StateCoding::formatDate(now));
    }
}
BENCHMARK(BM_FormatDate);
