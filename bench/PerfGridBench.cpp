// The application's own performance scenarios as the library grid's benchmark: the real Korvanta
// launched in the background under `xvfb-run` (a screen of 1600 by 1000, the default grid size)
// with KORVANTA_PERF_DRIVE set to "scroll", "scroll-wheel", "open" and "memory", over generated
// projects of 300, 2,000 and 5,000 icons, in a home of its own, with the resting pointer on. Each
// run is one iteration; its "PERF " lines are read back into counters: the window's frames (all,
// long ones, the worst), the frame intervals inside the drives themselves (their 95th percentile,
// the share of long ones, the worst), the long frames inside the scroll and open drives, how long
// each scroll pass took, the hover checks that missed, how far the grid's reported frames lay from
// the computed ones, and the memory footprint at each label. The runs' output and logs (with the
// memory scenario's breakdowns beside them) are kept in <build>/test-output/perf-bench/.
//
// Under Xvfb, Mesa draws in software: the frame figures show the drive's work and the grid's
// drawing on this machine, not a display's smoothness. Compare runs on the same machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Base/Environment.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

const char* const scenarios[] = {"scroll", "scroll-wheel", "open", "memory"};

// A render of `pixels` square: a rounded tile in one colour with a lighter band, so that
// neighbouring thumbnails differ.
std::string tile(int pixels, int shade) {
    Bitmap bitmap(pixels, pixels);
    const double margin = pixels * 0.1;
    const double radius = pixels * 0.18;
    const auto r = static_cast<std::uint8_t>(40 + shade * 17 % 200);
    const auto g = static_cast<std::uint8_t>(200 - shade * 11 % 160);
    const auto b = static_cast<std::uint8_t>(90 + shade * 53 % 160);
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            const double cx = std::clamp(x + 0.5, margin + radius, pixels - margin - radius);
            const double cy = std::clamp(y + 0.5, margin + radius, pixels - margin - radius);
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) {
                continue;
            }
            const bool band = y > pixels * 0.45 && y < pixels * 0.55;
            std::uint8_t* pixel = bitmap.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
            pixel[0] = band ? 240 : r;
            pixel[1] = band ? 240 : g;
            pixel[2] = band ? 240 : b;
            pixel[3] = 255;
        }
    }
    return PNGCodec::encode(bitmap);
}

// A home of its own (removed at the end) with one project per icon count.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/korvanta-perf-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* folder : {"home", "config", "data", "state", "cache", "run", "bin"}) {
            fs::create_directories(root_ / folder);
        }
        fs::permissions(root_ / "run", fs::perms::owner_all);
        // A login shell that only runs what it is given.
        std::ofstream(root_ / "shell") << "#!/bin/sh\nfor last; do :; done\nexec /bin/sh -c \"$last\"\n";
        fs::permissions(root_ / "shell", fs::perms::owner_all);
        // No settings: the grid shows at its default size (the drive's pass limit follows the
        // grid's height).
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The project of `count` icons in one set, made on first use.
    fs::path project(int count) {
        const fs::path folder = root_ / ("Tiles-" + std::to_string(count));
        if (fs::exists(folder)) {
            return folder;
        }
        fs::create_directories(folder);
        ProjectStore store(folder);
        store.create();
        const std::string set = store.readSets().front().id;
        std::vector<std::string> renders;
        for (int shade = 0; shade < 24; ++shade) {
            renders.push_back(tile(256, shade));
        }
        const fs::path image = root_ / "render.png";
        for (int i = 0; i < count; ++i) {
            std::ofstream(image, std::ios::binary | std::ios::trunc) << renders[static_cast<std::size_t>(i) % renders.size()];
            ProjectStore::AddIconArguments arguments;
            arguments.set = set;
            arguments.slug = "icon-" + std::to_string(i);
            arguments.title = "Icon " + std::to_string(i);
            arguments.prompt = "a tile";
            arguments.by = "claude-code";
            arguments.image = image;
            arguments.imageInfo = ImageInfo{256, 256, true};
            arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
            store.addIcon(arguments);
        }
        fs::remove(image);
        return folder;
    }

    Environment environment() const {
        Environment env = currentEnvironment();
        env["HOME"] = (root_ / "home").string();
        env["XDG_CONFIG_HOME"] = (root_ / "config").string();
        env["XDG_DATA_HOME"] = (root_ / "data").string();
        env["XDG_STATE_HOME"] = (root_ / "state").string();
        env["XDG_CACHE_HOME"] = (root_ / "cache").string();
        env["XDG_RUNTIME_DIR"] = (root_ / "run").string();
        env["SHELL"] = (root_ / "shell").string();
        env["PATH"] = (root_ / "bin").string() + ":/usr/bin:/bin";
        for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                                 "KORVANTA_KEY_SOCKET", "KORVANTA_CHAT_DRIVE"}) {
            env.erase(gone);
        }
        return env;
    }

private:
    fs::path root_;
};

Scratch& scratch() {
    static Scratch made;
    return made;
}

// What a run's lines tell.
struct Figures {
    std::vector<std::string> errors;
    bool done = false;
    double frames = 0;
    double longFrames = 0;
    double worstMs = 0;
    double nominalMs = 0;
    double longInScroll = 0;
    double longInOpen = 0;
    double downSeconds = 0;
    double upSeconds = 0;
    double shortOfDistance = 0;
    double opens = 0;
    double hoverMisses = 0;
    double frameOff = 0;
    double unreported = 0;
    double wheelEvents = 0;
    double driveFrames = 0;
    double driveLong = 0;
    double driveP95Ms = 0;
    double driveP50Ms = 0;
    double driveWorstMs = 0;
    std::map<std::string, double> footprints;
};

// "name=value" out of a line; `at` picks a comma-separated part.
double field(const std::string& line, const std::string& name, int at = 0) {
    const std::size_t start = line.find(" " + name + "=");
    if (start == std::string::npos) {
        return NAN;
    }
    std::string value = line.substr(start + name.size() + 2);
    value = value.substr(0, value.find(' '));
    std::stringstream parts(value);
    std::string part;
    for (int i = 0; i <= at && std::getline(parts, part, ','); ++i) {
    }
    return std::strtod(part.c_str(), nullptr);
}

Figures read(const std::string& output) {
    Figures figures;
    std::map<std::string, double> stages;
    std::stringstream lines(output);
    std::string line;
    std::vector<double> scrolled;
    while (std::getline(lines, line)) {
        if (line.rfind("PERF ", 0) != 0) {
            continue;
        }
        line = line.substr(5);
        const std::string word = line.substr(0, line.find(' '));
        if (word == "error") {
            figures.errors.push_back(line);
        } else if (word == "done") {
            figures.done = true;
        } else if (word == "stage") {
            const std::string label = line.substr(6, line.find(' ', 6) - 6);
            stages.emplace(label, field(line, "t"));
        } else if (word == "frame") {
            const std::string stage = line.substr(line.find(" stage=") + 7);
            if (stage.rfind("scroll", 0) == 0 && stage.find("-end") == std::string::npos) {
                ++figures.longInScroll;
            } else if (stage.rfind("open", 0) == 0 && stage.find("-end") == std::string::npos) {
                ++figures.longInOpen;
            }
        } else if (word == "frames") {
            figures.frames = field(line, "total");
            figures.longFrames = field(line, "long");
            figures.worstMs = field(line, "worst");
            figures.nominalMs = field(line, "nominal");
        } else if (word == "drive-frames") {
            figures.driveFrames = field(line, "total");
            figures.driveLong = field(line, "long");
            figures.driveP95Ms = field(line, "p95");
            figures.driveP50Ms = field(line, "p50");
            figures.driveWorstMs = field(line, "worst");
        } else if (word == "scrolled") {
            figures.shortOfDistance = std::max(figures.shortOfDistance,
                                               std::abs(std::abs(field(line, "to") - field(line, "from")) - field(line, "distance")));
        } else if (word == "wheel" && line.find("events=") != std::string::npos) {
            figures.wheelEvents = field(line, "events");
        } else if (word == "hover" && line.find("events=") == std::string::npos) {
            figures.hoverMisses += line.find(" ok ") == std::string::npos ? 1 : 0;
        } else if (word == "open") {
            ++figures.opens;
            if (line.find("reported=none") != std::string::npos) {
                ++figures.unreported;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                figures.frameOff = std::max(figures.frameOff, std::abs(field(line, "reported", k) - field(line, "frame", k)));
            }
        } else if (word == "footprint") {
            std::stringstream parts(line.substr(10));
            std::string megabytes;
            std::string label;
            parts >> megabytes >> label;
            if (label != "unknown") {
                figures.footprints[label] = std::strtod(megabytes.c_str(), nullptr);
            }
        }
    }
    auto between = [&stages](const std::string& from, const std::string& to) {
        const auto a = stages.find(from);
        const auto b = stages.find(to);
        return a != stages.end() && b != stages.end() ? b->second - a->second : 0.0;
    };
    figures.downSeconds = between("scroll-down", "scroll-up");
    figures.upSeconds = between("scroll-up", "scroll-end");
    return figures;
}

void BM_PerfScenario(benchmark::State& state) {
    const std::string scenario = scenarios[state.range(0)];
    const int icons = static_cast<int>(state.range(1));
    const std::string name = scenario + "-" + std::to_string(icons);
    state.SetLabel(name);
    const fs::path project = scratch().project(icons);
    const fs::path kept = fs::path(KORVANTA_BENCH_OUTPUT_DIR) / "perf-bench";
    fs::create_directories(kept / name);
    Environment env = scratch().environment();
    env["KORVANTA_PERF_DRIVE"] = scenario;
    env["KORVANTA_PERF_LOG"] = (kept / name / "perf.log").string();
    env["KORVANTA_PERF_HOVER"] = "1";
    Figures figures;
    for (auto _ : state) {
        const Subprocess::Output out =
            Subprocess::run("/usr/bin/xvfb-run",
                            {"-a", "-s", "-screen 0 1600x1000x24", KORVANTA_BENCH_BIN_DIR "/Korvanta", "--background",
                             "--project", project.string()},
                            env, 7200);
        std::ofstream(kept / (name + ".log"), std::ios::trunc) << out.stdout_;
        std::ofstream(kept / (name + ".stderr"), std::ios::trunc) << out.stderr_;
        figures = read(out.stdout_);
        if (out.timedOut || !figures.done) {
            state.SkipWithError(("the run did not finish; see " + (kept / (name + ".log")).string()).c_str());
            return;
        }
        if (!figures.errors.empty()) {
            state.SkipWithError(figures.errors.front().c_str());
            return;
        }
    }
    state.counters["frames"] = figures.frames;
    state.counters["long"] = figures.longFrames;
    state.counters["long_pct"] = figures.frames > 0 ? 100 * figures.longFrames / figures.frames : 0;
    state.counters["worst_ms"] = figures.worstMs;
    state.counters["nominal_ms"] = figures.nominalMs;
    state.counters["drive_frames"] = figures.driveFrames;
    state.counters["drive_p95_ms"] = figures.driveP95Ms;
    state.counters["drive_p50_ms"] = figures.driveP50Ms;
    state.counters["drive_long_pct"] = figures.driveFrames > 0 ? 100 * figures.driveLong / figures.driveFrames : 0;
    state.counters["drive_worst_ms"] = figures.driveWorstMs;
    if (scenario != "open") {
        state.counters["long_scrolling"] = figures.longInScroll;
        state.counters["down_s"] = figures.downSeconds;
        state.counters["up_s"] = figures.upSeconds;
        state.counters["short_px"] = figures.shortOfDistance;
    }
    if (scenario == "scroll-wheel") {
        state.counters["wheel_events"] = figures.wheelEvents;
    }
    if (scenario == "open" || scenario == "memory") {
        state.counters["long_opening"] = figures.longInOpen;
        state.counters["opens"] = figures.opens;
        state.counters["hover_misses"] = figures.hoverMisses;
        state.counters["frame_off_px"] = figures.frameOff;
        state.counters["unreported"] = figures.unreported;
    }
    for (const auto& [label, megabytes] : figures.footprints) {
        state.counters["MiB_" + label] = megabytes;
    }
}

void arguments(benchmark::internal::Benchmark* benchmark) {
    for (int icons : {300, 2000, 5000}) {
        for (int s = 0; s < 4; ++s) {
            benchmark->Args({s, icons});
        }
    }
}
BENCHMARK(BM_PerfScenario)->Apply(arguments)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
