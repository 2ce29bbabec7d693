// Fitting a drawn layer onto a 1024 × 1024 concept, keyed and boxed, on one thread (the cases
// named OneThread, which --benchmark_filter=OneThread picks) and on all of them; each iteration is
// one whole fit.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/Layers/LayerFit.hpp"
#include "core/Layers/ParallelFor.hpp"

using namespace korvanta;

namespace {

// Fits synthetic discs whose target position is known, once through the keyed mode and once
// through the boxed mode. A shared scene is built on first use, outside the timed loop, and the
// worker count is set around each run.
constexpr int side = 1024;

// Draws a disc with a smoothly varying colour, sampled at pixel centres, on clear ground.
LayerImage disc(double cx, double cy, double radius) {
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double u = (x + 0.5 - cx) / radius;
            double v = (y + 0.5 - cy) / radius;
            // The edge fades over two pixels: alpha is 1 one pixel inside the radius, 0.5 on it
            // and 0 one pixel outside.
            float alpha = static_cast<float>(std::clamp((1.0 - std::hypot(u, v)) * radius / 2.0 + 0.5, 0.0, 1.0));
            image.set(x, y, {static_cast<float>(0.55 + 0.4 * std::sin(3 * u + 1) * std::cos(2 * v)),
                             static_cast<float>(0.5 + 0.4 * std::cos(4 * u - 2 * v)), static_cast<float>(0.4 + 0.3 * std::sin(5 * v)),
                             alpha});
        }
    }
    return image;
}

// Member order matters: picked is composited over under, so under must be initialised first.
struct Scene {
    LayerImage under{side, LayerImage::Pixel{0.2f, 0.3f, 0.45f, 1}};
    LayerImage picked = disc(480, 560, 300).over(under);
    LayerImage keyedLayer = disc(500, 545, 310);
    LayerImage boxedLayer = disc(512, 512, 480);
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void Fit(benchmark::State& state, bool boxed, int threads) {
    const Scene& s = scene();
    ParallelFor::setWorkers(threads);
    // The box is the picked disc's bounding square: 480 ± 300 across and 560 ± 300 down.
    const LayerFit::Mode mode = boxed ? LayerFit::Mode::boxed(LayerBox{180, 260, 780, 860}) : LayerFit::Mode::keyed();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LayerFit::fit(boxed ? s.boxedLayer : s.keyedLayer, s.picked, s.under, mode, false));
    }
    // Restores the default, since the setting outlasts this call; workers() below then reports the
    // real count for the 0 case.
    ParallelFor::setWorkers(0);
    state.counters["threads"] = static_cast<double>(threads == 0 ? ParallelFor::workers() : threads);
}

void Keyed(benchmark::State& state, int threads) { Fit(state, false, threads); }
void Boxed(benchmark::State& state, int threads) { Fit(state, true, threads); }

} // namespace

// 0 threads: one per processor.
BENCHMARK_CAPTURE(Keyed, OneThread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because the main thread's processor time would miss the other workers.
BENCHMARK_CAPTURE(Keyed, AllThreads, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Boxed, OneThread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Boxed, AllThreads, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
