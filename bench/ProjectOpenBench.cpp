// Opening a project of 2,000 icons: the time from creating the project model to its first
// applied read, next to the store's own listing of the same records in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include "app/Chat/ConversationHub.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

// Times two ways to reach the same 2,000 icons (20 sets of 100): listing them straight through the
// store, and building a conversation hub and a project model over that store, then running Qt
// events until the model reports itself loaded. The project is made on first use and shared by the
// benchmarks. The last benchmark does both within one iteration, so a change in the machine's
// speed weighs on both sides of its ratio.
constexpr int setCount = 20;
constexpr int iconsPerSet = 100;

// A project of 2,000 icons in a temporary folder, removed at the end.
class Fixture {
public:
    Fixture() {
        char pattern[] = "/tmp/korvanta-open-bench-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        root_ = ::mkdtemp(pattern);
        store_ = std::make_shared<ProjectStore>(root_ / "project");
        store_->create();
        fs::path image = root_ / "image.png";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the first copy.
        std::ofstream(image) << "png";
        for (int s = 0; s < setCount; ++s) {
            // The first set is used by id without being created here, so create() must come before
            // this loop, which adds only the other 19.
            std::string set = s == 0 ? "set-001" : store_->createSet("Set " + std::to_string(s)).id;
            for (int i = 0; i < iconsPerSet; ++i) {
                // A new copy for each icon works whether addIcon leaves the file in place or moves
                // it away.
                fs::copy_file(image, root_ / "copy.png", fs::copy_options::overwrite_existing);
                ProjectStore::AddIconArguments arguments;
                arguments.set = set;
                arguments.slug = "icon-" + std::to_string(i);
                arguments.title = "Icon " + std::to_string(i);
                arguments.prompt = "a prompt";
                arguments.image = root_ / "copy.png";
                arguments.imageInfo = ImageInfo{1024, 1024, false};
                arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
                store_->addIcon(arguments);
            }
        }
    }
    ~Fixture() {
        std::error_code error;
        // The error_code form reports a failed removal without throwing, which in a destructor
        // would end the program.
        fs::remove_all(root_, error);
    }
    const std::shared_ptr<ProjectStore>& store() const { return store_; }
    fs::path settingsFile() const { return root_ / "settings.ini"; }

private:
    fs::path root_;
    std::shared_ptr<ProjectStore> store_;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

QCoreApplication& application() {
    static int argc = 0;
    // QCoreApplication keeps a reference to argc, so argc has to live as long as it does; both are
    // static.
    static QCoreApplication app(argc, nullptr);
    return app;
}

void BM_StoreListing(benchmark::State& state) {
    // The first call builds the whole project, so it stands before the timed loop.
    auto& store = *fixture().store();
    for (auto _ : state) {
        std::size_t icons = 0;
        for (const auto& set : store.readSets()) {
            icons += store.readIcons(set.id).size();
        }
        benchmark::DoNotOptimize(icons);
    }
}
BENCHMARK(BM_StoreListing)->Unit(benchmark::kMillisecond);

void BM_ModelFirstApply(benchmark::State& state) {
    application();
    QSettings settings(QString::fromStdString(fixture().settingsFile().string()), QSettings::IniFormat);
    for (auto _ : state) {
        app::ConversationHub hub(fixture().store(), settings);
        // The model is given the hub's address, so the hub is declared first and destroyed last.
        app::ProjectModel model(fixture().store(), &hub, settings);
        while (!model.loaded()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The short sleep keeps the wait from spinning, and can add about 0.1 ms to the
            // measured load.
            QThread::usleep(100);
        }
        benchmark::DoNotOptimize(model.library().size());
        model.close();
    }
}
BENCHMARK(BM_ModelFirstApply)->Unit(benchmark::kMillisecond);

// The bare listing and the model's first load alternately, each timed on its own; the counters
// give the first load over the listing next to the goal (at most 1.5 times).
void BM_FirstLoadAgainstListing(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    application();
    QSettings settings(QString::fromStdString(fixture().settingsFile().string()), QSettings::IniFormat);
    auto& store = *fixture().store();
    double listing = 0;
    double load = 0;
    double made = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::size_t icons = 0;
        for (const auto& set : store.readSets()) {
            icons += store.readIcons(set.id).size();
        }
        benchmark::DoNotOptimize(icons);
        auto middle = Clock::now();
        {
            app::ConversationHub hub(fixture().store(), settings);
            app::ProjectModel model(fixture().store(), &hub, settings);
            // Covers the hub's construction as well as the model's, and is also part of the load
            // time below.
            made += std::chrono::duration<double>(Clock::now() - middle).count();
            while (!model.loaded()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::usleep(100);
            }
            benchmark::DoNotOptimize(model.library().size());
            listing += std::chrono::duration<double>(middle - start).count();
            // Taken before close(), so closing and destruction stay out of first_load_ms, though
            // they do count in the benchmark's own time.
            load += std::chrono::duration<double>(Clock::now() - middle).count();
            model.close();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["listing_ms"] = 1000 * listing / n;
    state.counters["first_load_ms"] = 1000 * load / n;
    // Of the first load: the time until the model stands (its watcher set up), the read running.
    state.counters["made_ms"] = 1000 * made / n;
    // A ratio of totals, so the iteration count cancels out: 1.0 s of listing and 1.2 s of loading
    // over 20 rounds give 50 ms, 60 ms and 1.2.
    state.counters["x_listing"] = load / listing;
    state.counters["goal_at_most"] = 1.5;
}
BENCHMARK(BM_FirstLoadAgainstListing)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
