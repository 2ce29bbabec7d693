// Listing a project of 100 sets x 50 icons the way the open-project model reloads it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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
