// The main window's banners and the requirements sheet on a real X server, over the real tools
// and requirements models with scripted programs, driven with the pointer and grabbed to PNGs in
// the folder named on the command line: the launch sheet with red and amber rows, the tools
// banner's install prompt, its running and finished pills, and the .gitignore offer with its
// confirmation. Fails when a step does not show what it should.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/GitIgnoreOffer.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "app/Tools/ToolsModel.hpp"
#include "core/Generator/RenderLimit.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using korvanta::test::findItem;
using korvanta::test::showing;

QString folder;

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// Lets the animations run out, then keeps the window's picture as <folder>/<name>.png.
bool grab(QQuickWindow* window, const char* name) {
    korvanta::test::pump(700);
    const QImage image = window->grabWindow();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    if (image.isNull() || !korvanta::test::looksDrawn(image) || !image.save(path)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s\n", qPrintable(path));
    return true;
}

// The item of that name inside the named one.
QQuickItem* within(QQuickWindow* window, const char* outer, const char* name) {
    return findItem(findItem(window, outer), QString::fromLatin1(name));
}

QString text(QQuickItem* item) { return item != nullptr ? item->property("text").toString() : QString(); }

bool run(const fs::path& dir) {
    korvanta::test::RealModels models(dir / "models");
    korvanta::test::WindowHarness harness(dir / "app", [&](korvanta::app::AppModel::Options& options) {
        models.adjust(options, std::chrono::milliseconds(4000));
    });
    harness.model().open(harness.makeProject("Sunrise", {"sun", "moon", "star", "cloud"}));
    auto* requirements = qobject_cast<korvanta::app::RequirementsModel*>(harness.model().requirements().object());
    auto* tools = qobject_cast<korvanta::app::ToolsModel*>(harness.model().tools().object());
    if (requirements == nullptr || tools == nullptr) {
        return fail("the real models are not in place");
    }
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr) {
        return fail("the main window did not load");
    }
    // Tall enough for the whole sheet; the list scrolls in a shorter window.
    window->resize(1180, 900);
    window->show();

    // The launch sheet: something required is missing.
    QQuickItem* summary = nullptr;
    if (!korvanta::test::waitUntil([&] {
            summary = findItem(window, "sheetSummary");
            return window->isExposed() && requirements->shown() && !requirements->checking() &&
                   requirements->report().settled() && showing(summary);
        })) {
        return fail("the requirements sheet did not come up settled");
    }
    if (text(summary) != QStringLiteral("Chats or images won't work until the items marked in red are fixed.")) {
        return fail("the sheet's summary is not the red one");
    }
    if (!grab(window, "requirements-sheet")) {
        return false;
    }

    // "Done" closes it; the tools banner asks to install korvanta.
    korvanta::test::clickItem(window, findItem(window, "done"));
    QQuickItem* button = nullptr;
    if (!korvanta::test::waitUntil([&] {
            button = within(window, "toolsBanner", "bannerButton");
            return !requirements->shown() && showing(button) && text(button) == QStringLiteral("Install");
        })) {
        return fail("the tools banner's install prompt did not show");
    }
    if (!grab(window, "tools-prompt")) {
        return false;
    }

    // Install: the spinner pill, then the finished one.
    models.letInstall();
    korvanta::test::clickItem(window, button);
    if (!korvanta::test::waitUntil([&] {
            auto banner = tools->banner();
            return banner && banner->kind == korvanta::app::ToolsModel::Banner::Kind::running;
        })) {
        return fail("the install did not show its running state");
    }
    if (!grab(window, "tools-running")) {
        return false;
    }
    if (!korvanta::test::waitUntil([&] {
            auto banner = tools->banner();
            return banner && banner->kind == korvanta::app::ToolsModel::Banner::Kind::done;
        })) {
        return fail("the install did not confirm");
    }
    if (!grab(window, "tools-done")) {
        return false;
    }
    if (!korvanta::test::waitUntil([&] { return !tools->banner(); })) {
        return fail("the confirmation did not go away");
    }

    // A provider's render limit: a long line, no button, and the close button puts it away.
    korvanta::RenderLimit limit;
    limit.provider = "codex";
    limit.recorded = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    limit.resetsAt = limit.recorded + std::chrono::hours(3);
    limit.plan = "plus";
    korvanta::RenderLimit::record(limit, models.environment());
    QQuickItem* close = nullptr;
    if (!korvanta::test::waitUntil([&] {
            close = within(window, "toolsBanner", "bannerClose");
            auto banner = tools->banner();
            return banner && banner->kind == korvanta::app::ToolsModel::Banner::Kind::prompt && showing(close) &&
                   !showing(within(window, "toolsBanner", "bannerButton"));
        })) {
        return fail("the render limit did not show");
    }
    if (!grab(window, "tools-limit")) {
        return false;
    }
    korvanta::test::clickItem(window, close);
    if (!korvanta::test::waitUntil([&] { return tools->dismissed() && !tools->banner(); })) {
        return fail("the close button did not put the limit away");
    }

    // A new project in a Git checkout: the .gitignore offer, then its confirmation.
    const fs::path checkout = dir / "Weather App";
    fs::create_directories(checkout / ".git");
    harness.model().open(checkout);
    if (!korvanta::test::waitUntil([&] {
            button = within(window, "gitIgnoreBanner", "bannerButton");
            return harness.model().gitIgnore().banner().has_value() && showing(button) &&
                   text(button) == QStringLiteral("Create .gitignore");
        })) {
        return fail("the .gitignore offer did not show");
    }
    if (!grab(window, "gitignore-offer")) {
        return false;
    }
    korvanta::test::clickItem(window, button);
    if (!korvanta::test::waitUntil([&] {
            const auto& banner = harness.model().gitIgnore().banner();
            return banner && banner->kind == korvanta::app::GitIgnoreOffer::Banner::Kind::done;
        })) {
        return fail("the .gitignore offer did not confirm");
    }
    if (!fs::exists(checkout / ".gitignore")) {
        return fail("no .gitignore was written");
    }
    return grab(window, "gitignore-done");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: banners_grab OUTPUT-FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    korvanta::test::TempDir dir;
    return run(dir.path()) ? 0 : 1;
}
