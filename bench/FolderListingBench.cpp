// The folder chooser over a folder of 50,000 folders. BM_ReadFiftyThousand is the read a worker
// thread makes (listing, sort keys in the user's order, sorting); BM_ShowFiftyThousand is the
// chooser's model showing that folder from the request to its rows, with "gui_stall_ms" the
// longest time the GUI thread went without handling an event meanwhile (a zero-time timer's
// longest gap), which is what the window would freeze for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include "app/App/FolderBrowser.hpp"
#include "app/App/FolderListing.hpp"
#include "app/Base/LocalFileUrl.hpp"

namespace fs = std::filesystem;
using namespace korvanta::app;

namespace {

constexpr int folderCount = 50000;

class Fixture {
public:
    Fixture() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/korvanta-folders-bench-XXXXXX";
        root_ = ::mkdtemp(pattern.data());
        for (int index = 0; index < folderCount; ++index) {
            fs::create_directory(root_ / ("folder " + std::to_string(index)));
        }
    }
    ~Fixture() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "FolderListingBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void BM_ReadFiftyThousand(benchmark::State& state) {
    const fs::path& root = fixture().root();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::string problem;
        rows = FolderListing::entries(root, false, problem).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadFiftyThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ShowFiftyThousand(benchmark::State& state) {
    application();
    const fs::path& root = fixture().root();
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FolderBrowser browser;
        browser.show(LocalFileUrl::of(root.parent_path()));
        while (browser.loading()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        ticker.start(0);
        sinceTick.start();
        state.ResumeTiming();
        browser.show(LocalFileUrl::of(root));
        while (browser.loading()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.PauseTiming();
        QCoreApplication::processEvents();
        longest = std::max(longest, sinceTick.elapsed());
        stall = std::max(stall, static_cast<double>(longest));
        benchmark::DoNotOptimize(browser.rowCount());
        state.ResumeTiming();
    }
    state.counters["rows"] = folderCount;
    state.counters["gui_stall_ms"] = stall;
}
BENCHMARK(BM_ShowFiftyThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
