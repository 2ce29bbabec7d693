// Scrolling a set of 2,000 icons in the library grid, a frame at a time, on a real display (run it
// under `xvfb-run -a`, where Mesa draws in software): the intervals between the frames the
// window shows, and the share of cells that come on screen with their thumbnail already in the
// image pipeline's memory (loaded ahead by the prefetcher), so that they draw at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include "app/App/WindowTypes.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

constexpr int iconCount = 2000;
constexpr double stepPoints = 40;

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "LibraryGridBench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        auto* made = new QGuiApplication(argc, argv);
        app::Look::prepare();
        app::WindowTypes::registerTypes();
        return made;
    }();
    return *app;
}

// A set of 2,000 icons with real 512-pixel renders, in a temporary folder removed at the end.
class Fixture {
public:
    Fixture() {
        char pattern[] = "/tmp/korvanta-grid-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        store_ = std::make_shared<ProjectStore>(root_ / "project");
        store_->create();
        const std::string set = store_->readSets().front().id;
        for (int i = 0; i < iconCount; ++i) {
            QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setBrush(QColor::fromHsv((i * 37) % 360, 160, 220));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(48, 48, 416, 416), 96, 96);
            painter.end();
            const fs::path file = root_ / "render.png";
            image.save(QString::fromStdString(file.string()));
            ProjectStore::AddIconArguments arguments;
            arguments.set = set;
            arguments.slug = "icon-" + std::to_string(i);
            arguments.title = "Icon " + std::to_string(i);
            arguments.prompt = "a prompt";
            arguments.image = file;
            arguments.imageInfo = ImageInfo{512, 512, true};
            arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
            store_->addIcon(arguments);
        }
        set_ = set;
    }
    ~Fixture() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    const std::shared_ptr<ProjectStore>& store() const { return store_; }
    const std::string& set() const { return set_; }
    fs::path settingsFile() const { return root_ / "settings.ini"; }

private:
    fs::path root_;
    std::shared_ptr<ProjectStore> store_;
    std::string set_;
};

void pumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void BM_ScrollGrid(benchmark::State& state) {
    application();
    Fixture fixture;
    QSettings settings(QString::fromStdString(fixture.settingsFile().string()), QSettings::IniFormat);
    app::ConversationHub hub(fixture.store(), settings);
    app::ProjectModel model(fixture.store(), &hub, settings);
    pumpUntil([&] { return model.loaded() && !model.reading(); }, 60000);
    model.show(app::Route::ofSet(fixture.set()));

    QQmlEngine engine;
    app::Look::install(engine);
    app::IconGridPage page;
    page.setProject(&model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Korvanta.App\nIconGrid { width: 1000; height: 800 }", QUrl());
    std::unique_ptr<QQuickItem> grid(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"page", QVariant::fromValue<QObject*>(&page)}})));
    if (!grid) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    QQuickWindow window;
    window.resize(1000, 800);
    grid->setParentItem(window.contentItem());
    window.show();
    pumpUntil([&] { return window.isExposed(); }, 10000);
    auto* view = grid->findChild<QQuickItem*>("gridView");
    auto* content = QQmlProperty::read(view, "contentItem").value<QQuickItem*>();
    // Let the first screen land.
    pumpUntil([] { return false; }, 1500);

    std::vector<double> intervals;
    std::set<QQuickItem*> seen;
    long arrived = 0;
    long inMemory = 0;
    QElapsedTimer clock;
    qint64 last = -1;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    for (auto _ : state) {
        const double end = QQmlProperty::read(view, "contentHeight").toDouble() - 800;
        clock.start();
        for (double y = stepPoints; y < end; y += stepPoints) {
            QQmlProperty::write(view, "contentY", y);
            swapped = false;
            window.update();
            pumpUntil([&] { return swapped; }, 2000);
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) {
                intervals.push_back(static_cast<double>(now - last) / 1e6);
            }
            last = now;
            // The cells that came on screen with this frame: was their thumbnail at hand?
            for (QQuickItem* slot : content->childItems()) {
                auto* image = slot->findChild<QQuickItem*>("thumb");
                if (image == nullptr || !slot->isVisible() || !seen.insert(slot).second) {
                    continue;
                }
                ++arrived;
                inMemory += QQmlProperty::read(image, "exact").toBool() ? 1 : 0;
            }
        }
    }
    if (intervals.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    double sum = 0;
    for (double interval : intervals) {
        sum += interval;
    }
    state.counters["frames"] = static_cast<double>(intervals.size() + 1);
    state.counters["frame_ms_mean"] = sum / static_cast<double>(intervals.size());
    state.counters["frame_ms_p95"] = intervals[intervals.size() * 95 / 100];
    state.counters["frame_ms_max"] = intervals.back();
    state.counters["cells_in_memory"] = arrived > 0 ? static_cast<double>(inMemory) / static_cast<double>(arrived) : 0;
    state.counters["cells_arrived"] = static_cast<double>(arrived);
}

} // namespace

BENCHMARK(BM_ScrollGrid)->Iterations(1)->Unit(benchmark::kMillisecond);
