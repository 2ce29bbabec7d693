// A contact sheet of a round of 13 renders (1254 × 1254 PNG files), four to a row in 256-pixel
// cells, as `korvanta sheet SET` draws it: each render cut down to its cell's thumbnail as it is
// read ("thumbnails"), and for comparison all of them read whole first ("eager"). Each iteration
// is one whole sheet; the counters give the process's peak resident memory during the benchmark
// and how far it rose above where it started. CPU time counts every thread of the process. The
// allocator keeps freed memory as the korvanta tool has it do.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Image/Bitmap.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Layers/PlanePool.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

constexpr int icons = 13;
constexpr int side = 1254;
constexpr std::size_t columns = 4;

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
double statusKB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stod(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// Starts the peak resident memory afresh from the present.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The renders, written once into a temporary folder that goes when the program ends.
struct Renders {
    fs::path folder = fs::temp_directory_path() / ("korvanta-contact-bench-" + std::to_string(::getpid()));
    std::vector<fs::path> files;

    Renders() {
        fs::create_directories(folder);
        for (int k = 0; k < icons; ++k) {
            Bitmap picture(side, side);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    std::uint8_t* p = picture.pixel(x, y);
                    const double d = std::hypot(x - side / 2.0, y - side / 2.0) / (side / 2.0);
                    p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(k + x * 0.01));
                    p[1] = static_cast<std::uint8_t>(128 + 100 * std::cos(k * 0.5 + y * 0.013));
                    p[2] = static_cast<std::uint8_t>(40 * k % 256);
                    p[3] = d < 0.82 ? 255 : 0;
                }
            }
            const fs::path file = folder / ("icon-" + std::to_string(k) + ".png");
            std::ofstream(file, std::ios::binary) << PNGCodec::encode(picture);
            files.push_back(file);
        }
    }
    ~Renders() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const std::vector<fs::path>& renders() {
    static const Renders made;
    return made.files;
}

void report(benchmark::State& state, double startKB) {
    const double peakKB = statusKB("VmHWM");
    state.counters["peakMB"] = peakKB / 1024.0;
    state.counters["aboveStartMB"] = (peakKB - startKB) / 1024.0;
}

void Thumbnails(benchmark::State& state) {
    PlanePool::keepFreedMemory(); // as the korvanta tool does
    const auto& files = renders();
    const double startKB = statusKB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        std::vector<std::vector<LayerImage::Item>> rows;
        for (int k = 0; k < icons; ++k) {
            if (rows.empty() || rows.back().size() == columns) {
                rows.emplace_back();
            }
            rows.back().emplace_back("icon-" + std::to_string(k),
                                     LayerImage::read(files[static_cast<std::size_t>(k)]).thumbnail(256));
        }
        benchmark::DoNotOptimize(LayerImage::sheet(rows, 256));
    }
    report(state, startKB);
}

void Eager(benchmark::State& state) {
    const auto& files = renders();
    const double startKB = statusKB("VmRSS");
    resetPeak();
    for (auto _ : state) {
        std::vector<std::vector<LayerImage::Item>> rows;
        for (int k = 0; k < icons; ++k) {
            if (rows.empty() || rows.back().size() == columns) {
                rows.emplace_back();
            }
            rows.back().emplace_back("icon-" + std::to_string(k), LayerImage::read(files[static_cast<std::size_t>(k)]));
        }
        benchmark::DoNotOptimize(LayerImage::sheet(rows, 256));
    }
    report(state, startKB);
}

} // namespace

BENCHMARK(Thumbnails)->Name("ContactSheet13/thumbnails")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Eager)->Name("ContactSheet13/eager")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
