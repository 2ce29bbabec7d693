// Compositing and toning a 1024 × 1024 layer stack: each benchmark is one operation on one
// image, so the reported time is the time per operation.
//
// Over, Inverted and Toned run twice: with fresh memory (every large block the operation takes
// comes straight from the system, as in a build that has just read its images) and with reused
// memory (blocks freed by the last iteration are handed out again).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>

#include "core/Layers/LayerImage.hpp"

using namespace korvanta;

namespace {

constexpr int side = 1024;

// A soft disc of a gradient colour on clear ground, as a drawn layer looks.
LayerImage layer(float cx, float cy, float radius, float hue) {
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 0});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            float d = std::hypot(x - cx, y - cy);
            float alpha = std::clamp((radius - d) / 4.0f + 0.5f, 0.0f, 1.0f);
            image.set(x, y, {0.5f + 0.4f * std::sin(hue + x * 0.01f), 0.5f + 0.3f * std::cos(hue + y * 0.01f), 0.6f, alpha});
        }
    }
    return image;
}

const LayerImage& ground() {
    static const LayerImage image = [] {
        LayerImage g(side, LayerImage::Pixel{0, 0, 0, 1});
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                g.set(x, y, {0.2f + 0.5f * x / side, 0.3f, 0.4f + 0.4f * y / side, 1});
            }
        }
        return g;
    }();
    return image;
}

const std::vector<LayerImage>& stack() {
    static const std::vector<LayerImage> layers = {layer(512, 512, 400, 0.0f), layer(420, 470, 220, 1.5f),
                                                   layer(620, 600, 140, 3.0f)};
    return layers;
}

LayerImage composite() {
    LayerImage result = ground();
    for (const LayerImage& l : stack()) {
        result = l.over(result);
    }
    return result;
}

const LayerImage& onMagenta() {
    static const LayerImage image = layer(512, 512, 300, 0.5f).over(LayerImage(side, LayerImage::Pixel{1, 0, 1, 1}));
    return image;
}

enum class Memory { fresh, reused };

// Sets how the allocator serves large blocks for the rest of the benchmark.
void use(Memory memory) {
    if (memory == Memory::fresh) {
        // Every block above 128 KiB is mapped on allocation and unmapped when freed.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    } else {
        // Blocks up to 32 MiB (the most the allocator takes from its heap) stay there once freed
        // and are handed out again.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
}

void Over(benchmark::State& state, Memory memory) {
    const LayerImage& top = stack()[1];
    const LayerImage& bottom = ground();
    use(memory);
    for (auto _ : state) {
        benchmark::DoNotOptimize(top.over(bottom));
    }
}

void CompositeStack(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(composite());
    }
    state.counters["layers"] = static_cast<double>(stack().size());
}

void Resize1254To1024(benchmark::State& state) {
    static const LayerImage render = ground().resized(1254, 1254);
    for (auto _ : state) {
        benchmark::DoNotOptimize(render.resized(side, side));
    }
}

void UnkeyedMagenta(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(onMagenta().unkeyedMagenta());
    }
}

void Inverted(benchmark::State& state, Memory memory) {
    static const LayerImage picture = composite();
    use(memory);
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture.inverted());
    }
}

void Toned(benchmark::State& state, Memory memory) {
    static const LayerImage picture = composite();
    use(memory);
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture.toned({0.1f, 0.15f, 0.3f}));
    }
}

void Dimmed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(stack()[0].dimmed(0.6f));
    }
}

void Recoloured(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(stack()[0].recolouredToColour({0.2f, 0.5f, 0.9f}));
    }
}

void Lifted(benchmark::State& state) {
    static const LayerImage picture = composite();
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture.lifted());
    }
}

} // namespace

BENCHMARK_CAPTURE(Over, fresh, Memory::fresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Over, reused, Memory::reused)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(CompositeStack)->Unit(benchmark::kMillisecond);
BENCHMARK(Resize1254To1024)->Unit(benchmark::kMillisecond);
BENCHMARK(UnkeyedMagenta)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inverted, fresh, Memory::fresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Inverted, reused, Memory::reused)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Toned, fresh, Memory::fresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Toned, reused, Memory::reused)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Dimmed)->Unit(benchmark::kMillisecond);
BENCHMARK(Recoloured)->Unit(benchmark::kMillisecond);
BENCHMARK(Lifted)->Unit(benchmark::kMillisecond);
