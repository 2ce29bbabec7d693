// Opening a project of 2,000 icons: the time from creating the project model to its first
// applied read, next to the store's own listing of the same records in the same run.
#include <benchmark/benchmark.h>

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

constexpr int setCount = 20;
constexpr int iconsPerSet = 100;

// A project of 2,000 icons in a temporary folder, removed at the end.
class Fixture {
public:
    Fixture() {
        char pattern[] = "/tmp/korvanta-open-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        store_ = std::make_shared<ProjectStore>(root_ / "project");
        store_->create();
        fs::path image = root_ / "image.png";
        std::ofstream(image) << "png";
        for (int s = 0; s < setCount; ++s) {
            std::string set = s == 0 ? "set-001" : store_->createSet("Set " + std::to_string(s)).id;
            for (int i = 0; i < iconsPerSet; ++i) {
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
    static QCoreApplication app(argc, nullptr);
    return app;
}

void BM_StoreListing(benchmark::State& state) {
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
        app::ProjectModel model(fixture().store(), &hub, settings);
        while (!model.loaded()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(100);
        }
        benchmark::DoNotOptimize(model.library().size());
        model.close();
    }
}
BENCHMARK(BM_ModelFirstApply)->Unit(benchmark::kMillisecond);

} // namespace
