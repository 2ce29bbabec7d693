// Reading the builds of 1,000 icons with three finished directions each (five layers with dark
// images, ground, hero, package), the way the open-project model rereads an icon's builds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/Build/BuildEntry.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/StateCoding.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

constexpr int iconCount = 1000;
const char* const directions[] = {"main", "dawn", "dusk"};

std::string slugOf(int i) { return "icon-" + std::to_string(i); }

// One finished build folder, copied into every direction of every icon.
void makeTemplate(ProjectStore& store, const fs::path& scratch) {
    const std::string set = "set-001", slug = "template";
    fs::create_directories(store.iconFolder(set, slug));
    std::ofstream(store.iconRecordURL(set, slug)) << "{}";
    fs::path folder = store.buildFolder(set, slug, "main");
    fs::create_directories(folder / "out/renders");
    std::ofstream(folder / "out/renders/Default.png") << "hero";

    std::vector<IconPackage::Layer> layers;
    std::map<std::string, fs::path> assets;
    auto asset = [&](const std::string& name) {
        std::ofstream(scratch / name) << name;
        assets[name] = scratch / name;
    };
    std::vector<BuildLayer> recorded;
    std::string prefix = "out/Icon.icon/Assets/";
    for (int i = 0; i < 5; ++i) {
        std::string name = "layer-" + std::to_string(i);
        layers.push_back({name, false, true, std::nullopt});
        asset(name + ".png");
        asset(name + "-dark.png");
        recorded.push_back(BuildLayer{name, prefix + name + ".png", prefix + name + "-dark.png"});
    }
    for (const char* name : {"ground.png", "ground-dark.png", "ground-mono.png"}) {
        asset(name);
    }
    IconPackage::write(folder / "out/Icon.icon", layers, assets, "ground-mono.png");

    BuildRecord::Made made;
    made.round = 1;
    made.package = "out/Icon.icon";
    made.hero = "out/renders/Default.png";
    made.renders = {{"Default", "out/renders/Default.png"}};
    made.ground = BuildLayer{"ground", prefix + "ground.png", prefix + "ground-dark.png", prefix + "ground-mono.png"};
    made.layers = recorded;
    store.writeBuildRecord(
        BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt, StateCoding::now(), made), set,
        slug, "main");
    store.writeBuildRun(BuildRun(BuildRun::State::done, std::nullopt, {"draw", "pack"}, std::nullopt, 1, std::nullopt,
                                 1, StateCoding::now(), StateCoding::now()),
                        set, slug, "main");
}

fs::path makeProject() {
    char pattern[] = "/tmp/korvanta-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    ProjectStore store(root);
    store.create();
    fs::create_directories(root / "scratch");
    makeTemplate(store, root / "scratch");
    fs::path source = store.buildFolder("set-001", "template", "main");
    for (int i = 0; i < iconCount; ++i) {
        std::string slug = slugOf(i);
        fs::create_directories(store.buildsFolder("set-001", slug));
        std::ofstream(store.iconRecordURL("set-001", slug)) << "{}";
        for (const char* direction : directions) {
            fs::copy(source, store.buildFolder("set-001", slug, direction), fs::copy_options::recursive);
        }
    }
    return root;
}

// The project, removed when the program ends.
struct Scratch {
    fs::path root = makeProject();
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_ReadBuilds(benchmark::State& state) {
    static Scratch scratch;
    ProjectStore store(scratch.root);
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (int i = 0; i < iconCount; ++i) {
            entries += store.readBuilds("set-001", slugOf(i)).size();
        }
        benchmark::DoNotOptimize(entries);
    }
    if (entries != iconCount * 3) {
        state.SkipWithError("the builds did not read back");
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["per_icon"] = benchmark::Counter(static_cast<double>(iconCount) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadBuilds)->Unit(benchmark::kMillisecond);

} // namespace
