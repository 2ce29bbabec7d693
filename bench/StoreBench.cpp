// Listing a project of 100 sets x 50 icons the way the open-project model reloads it, next to its
// I/O floor in the same run; `korvanta status --json` on 1,000 icons next to the same on none, and
// the floor of what counting those icons adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/Environment.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/StateCoding.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

fs::path makeProject(int sets, int icons) {
    char pattern[] = "/tmp/korvanta-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    ProjectStore store(root);
    store.create();
    for (int s = 1; s < sets; ++s) {
        store.createSet("Set " + std::to_string(s));
    }
    for (const auto& set : store.readSets()) {
        for (int i = 0; i < icons; ++i) {
            std::string slug = "icon-" + std::to_string(i);
            Icon icon = Icon::make(slug, "Icon " + std::to_string(i), StateCoding::now(), "claude-code", std::nullopt,
                                   "A prompt of ordinary length for an icon", std::nullopt, {}, GeneratorInfo{"t", "m"},
                                   ImageInfo{1024, 1024, true});
            fs::create_directories(store.iconFolder(set.id, slug));
            store.writeJSON(icon, store.iconRecordURL(set.id, slug));
            std::ofstream(store.iconImageURL(set.id, slug)) << "png";
        }
    }
    return root;
}

// The project lives for the whole run and is removed with everything in it at the end.
struct BenchProject {
    fs::path root = makeProject(100, 50);
    ~BenchProject() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_ListProject(benchmark::State& state) {
    static BenchProject project;
    ProjectStore store(project.root);
    std::size_t icons = 0;
    for (auto _ : state) {
        icons = 0;
        for (const auto& set : store.readSets()) {
            icons += store.readIcons(set.id).size();
        }
        benchmark::DoNotOptimize(icons);
    }
    state.counters["icons"] = static_cast<double>(icons);
    state.counters["per_icon"] =
        benchmark::Counter(static_cast<double>(icons) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListProject)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// Processor time: on a machine others load, a wait for a processor shows in the clock on the wall
// but not here, so the ratios of these are the steadier ones.
double threadSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double childrenSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const struct timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a listing cannot do without: each set's record read and its folder listed, each icon's
// record read and its image's stamp taken. No decoding, no checks.
std::size_t floorPass(const ProjectStore& store) {
    std::size_t icons = 0;
    DIR* sets = ::opendir(store.setsDir().c_str());
    std::vector<std::string> ids;
    while (dirent* entry = ::readdir(sets)) {
        if (entry->d_name[0] != '.') {
            ids.emplace_back(entry->d_name);
        }
    }
    ::closedir(sets);
    for (const auto& id : ids) {
        benchmark::DoNotOptimize(FileBytes::readRecord(store.setURL(id)));
        fs::path folder = store.setDir(id);
        DIR* dir = ::opendir(folder.c_str());
        std::vector<std::string> slugs;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.' && std::string_view(entry->d_name) != "set.json") {
                slugs.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
        for (const auto& slug : slugs) {
            auto bytes = FileBytes::readRecord(folder / slug / ProjectStore::recordName);
            struct stat image {};
            ::stat((folder / slug / ProjectStore::imageName).c_str(), &image);
            benchmark::DoNotOptimize(bytes);
            benchmark::DoNotOptimize(image);
            icons += bytes ? 1 : 0;
        }
    }
    return icons;
}

std::size_t listingPass(const ProjectStore& store) {
    std::size_t icons = 0;
    for (const auto& set : store.readSets()) {
        icons += store.readIcons(set.id).size();
    }
    return icons;
}

// The listing and its floor alternately, each timed on its own.
void BM_ListingAgainstFloor(benchmark::State& state) {
    static BenchProject project;
    ProjectStore store(project.root);
    double listing = 0;
    double floor = 0;
    double listingCPU = 0;
    double floorCPU = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        double startCPU = threadSeconds();
        std::size_t floorIcons = floorPass(store);
        auto middle = Clock::now();
        double middleCPU = threadSeconds();
        std::size_t listed = listingPass(store);
        auto end = Clock::now();
        double endCPU = threadSeconds();
        if (listed != floorIcons) {
            state.SkipWithError("the listing missed icons");
            return;
        }
        floor += std::chrono::duration<double>(middle - start).count();
        listing += std::chrono::duration<double>(end - middle).count();
        floorCPU += middleCPU - startCPU;
        listingCPU += endCPU - middleCPU;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["listing_ms"] = 1000 * listing / n;
    state.counters["floor_ms"] = 1000 * floor / n;
    state.counters["x_floor"] = listing / floor;
    state.counters["x_floor_cpu"] = listingCPU / floorCPU;
    state.counters["goal_at_most"] = 1.3;
}
BENCHMARK(BM_ListingAgainstFloor)->Iterations(30)->Unit(benchmark::kMillisecond);

// Two projects of 10 sets, one with 100 icons in each set, one with none, and a home of their own.
class StatusProjects {
public:
    StatusProjects() {
        char pattern[] = "/tmp/korvanta-status-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* folder : {"home", "config", "data", "state", "cache"}) {
            fs::create_directories(root_ / folder);
        }
        make(full(), 100);
        make(empty(), 0);
    }
    ~StatusProjects() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path full() const { return root_ / "full"; }
    fs::path empty() const { return root_ / "empty"; }
    Environment environment() const {
        Environment env;
        env["HOME"] = (root_ / "home").string();
        env["XDG_CONFIG_HOME"] = (root_ / "config").string();
        env["XDG_DATA_HOME"] = (root_ / "data").string();
        env["XDG_STATE_HOME"] = (root_ / "state").string();
        env["XDG_CACHE_HOME"] = (root_ / "cache").string();
        env["PATH"] = "/usr/bin:/bin";
        env["LANG"] = "C.UTF-8";
        return env;
    }

private:
    static void make(const fs::path& root, int icons) {
        fs::create_directories(root);
        ProjectStore store(root);
        store.create();
        for (int s = 1; s < 10; ++s) {
            store.createSet("Set " + std::to_string(s));
        }
        for (const auto& set : store.readSets()) {
            for (int i = 0; i < icons; ++i) {
                std::string slug = "icon-" + std::to_string(i);
                Icon icon = Icon::make(slug, "Icon " + std::to_string(i), StateCoding::now(), "claude-code",
                                       std::nullopt, "A prompt of ordinary length for an icon", std::nullopt, {},
                                       GeneratorInfo{"t", "m"}, ImageInfo{1024, 1024, true});
                icon.archived = i % 10 == 0;
                fs::create_directories(store.iconFolder(set.id, slug));
                store.writeJSON(icon, store.iconRecordURL(set.id, slug));
                std::ofstream(store.iconImageURL(set.id, slug)) << "png";
            }
        }
    }

    fs::path root_;
};

// The wall time of one report, and the processor time of the tool's process in *cpu.
double statusSeconds(const fs::path& project, const Environment& environment, double* cpu) {
    double startCPU = childrenSeconds();
    auto start = Clock::now();
    auto output = Subprocess::run(KORVANTA_BENCH_BIN_DIR "/korvanta",
                                  {"status", "--json", "--project", project.string()}, environment, 60);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *cpu = childrenSeconds() - startCPU;
    return output.status == 0 ? seconds : -1;
}

// The floor program's time for one project (see bench/StatusFloor), in seconds.
double floorSeconds(const fs::path& project, const Environment& environment) {
    auto output = Subprocess::run(KORVANTA_STATUS_FLOOR, {project.string()}, environment, 60);
    if (output.status != 0) {
        return -1;
    }
    return std::strtod(output.stdout_.c_str(), nullptr) / 1e9;
}

// The two reports alternately, each timed on its own. Beside them the floor of what the count adds:
// one status call per record and no more, in a fresh process as the tool's, taken on both projects
// (the difference is what the records alone cost). x_empty_floor is the ratio a report would have
// whose only work beyond the empty project's were those calls.
void BM_StatusAgainstEmpty(benchmark::State& state) {
    static StatusProjects projects;
    const Environment environment = projects.environment();
    // The first report on the full project reads every record and writes the sets' indexes, as
    // the first report after another tool wrote the icons does. It runs once before the rounds and
    // is given on its own (first_report_ms); the rounds measure the count through the indexes.
    static double firstReport = -1;
    if (firstReport < 0) {
        double cpu = 0;
        firstReport = statusSeconds(projects.full(), environment, &cpu);
        if (firstReport < 0) {
            state.SkipWithError("status failed");
            return;
        }
    }
    double full = 0;
    double empty = 0;
    double fullCPU = 0;
    double emptyCPU = 0;
    double records = 0;
    for (auto _ : state) {
        double fCPU = 0;
        double eCPU = 0;
        double f = statusSeconds(projects.full(), environment, &fCPU);
        double e = statusSeconds(projects.empty(), environment, &eCPU);
        double floorFull = floorSeconds(projects.full(), environment);
        double floorEmpty = floorSeconds(projects.empty(), environment);
        if (f < 0 || e < 0) {
            state.SkipWithError("status failed");
            return;
        }
        if (floorFull < 0 || floorEmpty < 0) {
            state.SkipWithError("the floor program failed");
            return;
        }
        full += f;
        empty += e;
        fullCPU += fCPU;
        emptyCPU += eCPU;
        records += floorFull - floorEmpty;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["icons_1000_ms"] = 1000 * full / n;
    state.counters["icons_0_ms"] = 1000 * empty / n;
    state.counters["x_empty"] = full / empty;
    state.counters["x_empty_cpu"] = fullCPU / emptyCPU;
    state.counters["added_ms"] = 1000 * (full - empty) / n;
    state.counters["stat_floor_ms"] = 1000 * records / n;
    state.counters["x_empty_floor"] = (empty + records) / empty;
    state.counters["first_report_ms"] = 1000 * firstReport;
    state.counters["goal_at_most"] = 1.2;
}
BENCHMARK(BM_StatusAgainstEmpty)->Iterations(40)->Unit(benchmark::kMillisecond);

Icon sampleIcon() {
    return Icon::make("sun", "Sun", StateCoding::now(), "claude-code", std::nullopt,
                      "A prompt of ordinary length for an icon", std::nullopt, {}, GeneratorInfo{"t", "m"},
                      ImageInfo{1024, 1024, true});
}

// One icon record written the way the store writes it: temporary file synced, renamed, folder
// synced. Compare with BM_RecordWriteWithoutSync, the same write without the two syncs.
void BM_RecordWrite(benchmark::State& state) {
    char pattern[] = "/tmp/korvanta-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    ProjectStore store(root);
    store.create();
    fs::create_directories(store.iconFolder("set-001", "sun"));
    Icon icon = sampleIcon();
    for (auto _ : state) {
        store.writeJSON(icon, store.iconRecordURL("set-001", "sun"));
    }
    fs::remove_all(root);
}
BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMicrosecond);

void BM_RecordWriteWithoutSync(benchmark::State& state) {
    char pattern[] = "/tmp/korvanta-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::path target = root / "icon.json";
    std::string bytes = StateCoding::encode(sampleIcon().toJSON());
    for (auto _ : state) {
        fs::path temporary = root / ".icon.json.tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_RecordWriteWithoutSync)->Unit(benchmark::kMicrosecond);

} // namespace
