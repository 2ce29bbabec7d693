// Normalising 100 returned 1536 x 1536 renders to the 1254 px render side (decode, high-quality
// resample, encode, atomic write), one render per iteration; and the resampler alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Generator/RenderNormalizer.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Image/Resampler.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

// Draws repeatable synthetic renders and times two things on them: the full path from encoded PNG
// bytes to a written 1254 px file, and the resampling step by itself on a decoded bitmap. Drawing
// and encoding the inputs happens before the timed loops.
constexpr std::int64_t side = 1536;

// An icon-like render: a clear ground around a rounded plate with a gradient and some grain.
Bitmap render(int index) {
    Bitmap bitmap(side, side);
    // Seeded from the index alone, so a given index draws the same pixels in every run.
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(index);
    for (std::int64_t y = 0; y < side; ++y) {
        for (std::int64_t x = 0; x < side; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            // Distance outside the inner square from 200 to 1336, zero within it; this rounds the
            // corners with a radius of 150. At (100, 100) the sum is 20,000, under 22,500, so it
            // is plate; at (80, 80) it is 28,800, so it is ground.
            const std::int64_t dx = x < 200 ? 200 - x : x > side - 200 ? x - (side - 200) : 0;
            const std::int64_t dy = y < 200 ? 200 - y : y > side - 200 ? y - (side - 200) : 0;
            if (dx * dx + dy * dy > 150 * 150 || x < 50 || y < 50 || x >= side - 50 || y >= side - 50) {
                continue;
            }
            state = state * 1664525u + 1013904223u;
            // The top four bits give a grain of 0 to 15.
            const auto grain = static_cast<int>(state >> 28);
            // The sum can pass 255 near the right edge and wraps: x = 1485 with grain 15 and index
            // 3 gives 264, stored as 8.
            p[0] = static_cast<std::uint8_t>((x * 255 / side + grain + index) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 255 / side + grain) & 0xFF);
            p[2] = static_cast<std::uint8_t>(160 + grain);
            p[3] = 255;
        }
    }
    return bitmap;
}

void NormaliseRender(benchmark::State& state) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(PNGCodec::encode(render(i)));
    }
    const fs::path dir = fs::temp_directory_path() / ("korvanta-normalise-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::size_t i = 0;
    for (auto _ : state) {
        // The four inputs take turns, 25 times each over 100 iterations, and the same file is
        // written over each time.
        RenderNormalizer::write(inputs[i % inputs.size()], dir / "image.png", 1254);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    fs::remove_all(dir);
}
BENCHMARK(NormaliseRender)->Iterations(100)->Unit(benchmark::kMillisecond);

void ResampleOnly(benchmark::State& state) {
    const Bitmap source = render(0);
    for (auto _ : state) {
        // The target is made and freed inside the loop, so its allocation is part of the time.
        Bitmap target = Resampler::resized(source, 1254, 1254);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(ResampleOnly)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
