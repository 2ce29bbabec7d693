// Probing 1,000 generated 1024 x 1024 RGBA renders for transparency, next to a plain libpng
// decode of the whole image of the same files. Each iteration handles one file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <time.h>
#include <unistd.h>

#include "core/Image/ImageProbe.hpp"
#include "core/Image/PNGHeader.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

constexpr int imageCount = 1000;
constexpr int side = 1024;

// An icon-like render: clear background, a rounded square with a gradient and some grain, its
// place and colours varying with the index.
void writeRender(const fs::path& path, int index, bool opaque) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::mt19937 grain(static_cast<unsigned>(index));
    const double centreX = side / 2.0 + (index % 17) - 8;
    const double centreY = side / 2.0 + (index % 13) - 6;
    const double half = side * (0.36 + (index % 7) * 0.01);
    std::vector<png_byte> row(side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double dx = std::fabs(x - centreX) / half;
            double dy = std::fabs(y - centreY) / half;
            double d = std::pow(dx, 5) + std::pow(dy, 5);
            png_byte* pixel = &row[x * 4];
            if (d >= 1.0) {
                // An opaque render has a coloured background instead of a clear one.
                pixel[0] = pixel[1] = pixel[2] = opaque ? static_cast<png_byte>(30 + index % 50) : 0;
                pixel[3] = opaque ? 255 : 0;
                continue;
            }
            pixel[0] = static_cast<png_byte>((x * 255 / side + index * 7) & 0xFF);
            pixel[1] = static_cast<png_byte>((y * 255 / side + index * 3) & 0xFF);
            pixel[2] = static_cast<png_byte>(120 + grain() % 8);
            pixel[3] = d > 0.97 ? static_cast<png_byte>((1.0 - d) / 0.03 * 255) : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

struct Renders {
    fs::path folder;
    std::vector<fs::path> files;

    Renders(bool opaque, int count) {
        char pattern[] = "/tmp/korvanta-probe-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        for (int i = 0; i < count; ++i) {
            files.push_back(folder / ("render-" + std::to_string(i) + ".png"));
        }
        std::vector<std::thread> writers;
        const int threads = 4;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([this, t, opaque, count] {
                for (int i = t; i < count; i += threads) {
                    writeRender(files[i], i, opaque);
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
        // Both benchmarks read from the page cache, with no write-back of the new files under way.
        ::sync();
    }
    ~Renders() { fs::remove_all(folder); }
};

const Renders& renders() {
    static Renders value(false, imageCount);
    return value;
}

const Renders& opaqueRenders() {
    static Renders value(true, 200);
    return value;
}

// What a plain decoder does: the whole image into one RGBA buffer, then the alpha looked at.
bool fullDecode(const fs::path& path, std::vector<png_byte>& image) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    image.assign(rowBytes * height, 0);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image.data() + y * rowBytes;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return width > 0;
}

void BM_ImageProbe(benchmark::State& state) {
    const auto& files = renders().files;
    std::size_t next = 0;
    std::size_t transparent = 0;
    for (auto _ : state) {
        auto probe = ImageProbe::read(files[next++ % files.size()]);
        if (!probe) {
            state.SkipWithError("probe failed");
            return;
        }
        transparent += probe->isTransparent ? 1 : 0;
    }
    state.counters["transparent"] = static_cast<double>(transparent);
}
BENCHMARK(BM_ImageProbe)->Iterations(imageCount)->Unit(benchmark::kMillisecond);

void BM_FullDecode(benchmark::State& state) {
    const auto& files = renders().files;
    std::size_t next = 0;
    std::vector<png_byte> image;
    for (auto _ : state) {
        if (!fullDecode(files[next++ % files.size()], image)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_FullDecode)->Iterations(imageCount)->Unit(benchmark::kMillisecond);

// The calling thread's processor time in seconds: unlike the wall clock it leaves out the time
// the thread waits for a processor, which on a busy machine is most of it.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The probe and a full decode of the same files, interleaved and timed apart: how many times
// faster the probe is, next to its goal (3 for transparent-background icons, 50 for opaque ones),
// by the wall clock and by the thread's processor time.
void BM_ProbeAgainstFullDecode(benchmark::State& state, bool opaque, double goal) {
    const auto& files = opaque ? opaqueRenders().files : renders().files;
    std::size_t next = 0;
    std::vector<png_byte> image;
    double probeSeconds = 0;
    double decodeSeconds = 0;
    double probeProcessor = 0;
    double decodeProcessor = 0;
    for (auto _ : state) {
        const fs::path& file = files[next++ % files.size()];
        const double c0 = threadSeconds();
        auto t0 = std::chrono::steady_clock::now();
        auto probe = ImageProbe::read(file);
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadSeconds();
        bool decoded = fullDecode(file, image);
        auto t2 = std::chrono::steady_clock::now();
        const double c2 = threadSeconds();
        probeProcessor += c1 - c0;
        decodeProcessor += c2 - c1;
        if (!probe || !decoded || probe->isTransparent == opaque) {
            state.SkipWithError("probe or decode failed");
            return;
        }
        probeSeconds += std::chrono::duration<double>(t1 - t0).count();
        decodeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["times_faster"] = decodeSeconds / probeSeconds;
    state.counters["times_faster_cpu"] = decodeProcessor / probeProcessor;
    state.counters["goal_at_least"] = goal;
}
BENCHMARK_CAPTURE(BM_ProbeAgainstFullDecode, transparent, false, 3.0)->Iterations(imageCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProbeAgainstFullDecode, opaque, true, 50.0)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_PNGHeader(benchmark::State& state) {
    const auto& files = renders().files;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PNGHeader::read(files[next++ % files.size()]));
    }
}
BENCHMARK(BM_PNGHeader)->Iterations(imageCount)->Unit(benchmark::kMicrosecond);

} // namespace
