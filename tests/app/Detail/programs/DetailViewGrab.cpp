// Opens icons with no build, one build and three builds (one of them running, at the layer-fit
// step, in a live process) in the real main window on a real X server and drives the icon detail
// view with the keys as a user would: Down and Up through the slots (clamped at both ends), P for
// the prompt and Escape to close it, Right for the next icon, Escape back to the grid; a right
// click on a build opens its menu, and "Open Package" reaches the desktop's opener (a recording
// stand-in on PATH) only for the build whose package lies inside its folder. Grabs land in the
// folder named on the command line: detail-concept.png, detail-build.png, detail-running.png,
// detail-prompt.png and detail-menu.png. Then the running build finishes in front of the user, on a
// clock the program steps: its empty tile and its badge fade out as its picture comes
// (build-slot-fading.png), and choosing "Clear" brings the light/dark toggle in
// (build-slot-tone-coming.png). Last, the real korvanta tool builds an open icon as a second
// process (against a loopback images service, with korvanta-ictool beside it): once the build's
// slot peeks in (detail-new-build-peeks.png), Down (detail-new-build-reached.png), the wheel
// (detail-new-build-wheeled.png), Down while the wheel still moves the view, and a click on the
// peeking slot each bring it to the front, and it stays there until it lands
// (detail-new-build-landed.png). With "Dark" chosen, the real korvanta prunes that build as a
// second process: the slot drops the appearance buttons, shows the hero and says that the renders
// are gone and how to render them again (detail-pruned.png). Last, "Show in File Manager" on a
// desktop without a file manager shows the package's path to copy (reveal-notice.png). Fails when
// a step does not do what it should.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <nlohmann/json.hpp>

#include "LayerImageService.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Detail/DetailCarousel.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Process/ProcessTree.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/SteppedClock.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;
namespace fs = std::filesystem;

int status = 0;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    status = 1;
}

// A picture: a rounded square in its colour with a disc, transparent around it.
void draw(const fs::path& path, QColor colour, int side = 1024) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    const double inset = side * 0.09;
    painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side * 0.18, side * 0.18);
    painter.setBrush(colour.lighter(160));
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side * 0.22, side * 0.22);
    painter.end();
    fs::create_directories(path.parent_path());
    image.save(QString::fromStdString(path.string()));
}

void addIcon(ProjectStore& store, const fs::path& dir, const std::string& set, const std::string& slug,
             const std::string& title, const std::string& prompt, QColor colour, std::int64_t created,
             std::vector<std::string> fixes = {}) {
    ProjectStore::AddIconArguments arguments;
    arguments.set = set;
    arguments.slug = slug;
    arguments.title = title;
    arguments.prompt = prompt;
    arguments.by = "claude-code";
    const fs::path image = dir / "renders" / (slug + ".png");
    draw(image, colour, 512);
    arguments.image = image;
    arguments.imageInfo = ImageInfo{512, 512, true};
    arguments.fixes = std::move(fixes);
    arguments.created = Date(std::chrono::seconds(created));
    store.addIcon(arguments);
}

// A finished build with a hero and the four appearances, two layers and a package path.
void addBuild(ProjectStore& store, const std::string& set, const std::string& slug, const std::string& direction,
              QColor colour, const std::string& package) {
    const fs::path folder = store.buildFolder(set, slug, direction);
    draw(folder / "out/renders/Default.png", colour);
    draw(folder / "out/renders/Dark.png", colour.darker(180));
    draw(folder / "out/renders/ClearLight.png", QColor(220, 225, 235));
    draw(folder / "out/renders/TintedDark.png", QColor(70, 90, 140));
    draw(folder / "out/layers/back.png", colour);
    draw(folder / "out/layers/front.png", colour.lighter(150));
    fs::create_directories(folder / "out/Harbor.icon");
    BuildRecord::Made made;
    made.round = 1;
    made.package = package;
    made.hero = "out/renders/Default.png";
    made.renders = {{"Default", "out/renders/Default.png"},
                    {"Dark", "out/renders/Dark.png"},
                    {"ClearLight", "out/renders/ClearLight.png"},
                    {"TintedDark", "out/renders/TintedDark.png"}};
    made.layers = {BuildLayer("back", "out/layers/back.png"), BuildLayer("front", "out/layers/front.png")};
    store.writeBuildRecord(
        BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt, StateCoding::now(), made), set, slug,
        direction);
}

// Every item under `root` with the object name, through the item tree (delegates are not
// QObject children of their views).
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName() == name) {
            found.push_back(item);
        }
        for (QQuickItem* child : item->childItems()) {
            pending.push_back(child);
        }
    }
    return found;
}

bool save(QQuickWindow* window, const QString& path) {
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        status = 1;
        return false;
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Motion as a user has it, unless the machine asks for less.
    qputenv("KORVANTA_REDUCE_MOTION", "0");
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: detail_view_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    // The desktop's opener: records what it was asked to open.
    fs::create_directories(dir / "bin");
    test::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / "opened").string() + "'\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    const std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
    qputenv("PATH", QByteArray::fromStdString(path));

    const fs::path folder = dir / "Harbor";
    fs::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    const std::string set = store.readSets().front().id;
    addIcon(store, dir.path(), set, "plain", "Plain", "", QColor(120, 130, 200), 1'700'000'003);
    addIcon(store, dir.path(), set, "single", "Single", "a lighthouse", QColor(90, 170, 220), 1'700'000'002);
    addIcon(store, dir.path(), set, "harbor", "Harbor",
            "A small harbor at dusk: a lighthouse on a rounded rock, warm light in its window, calm water with "
            "two moored boats, soft gradients, a friendly app icon with a deep blue sky and no text.",
            QColor(240, 170, 40), 1'700'000'001, {"alpha"});
    addBuild(store, set, "single", "main", QColor(90, 170, 220), "out/Harbor.icon");
    addBuild(store, set, "harbor", "main", QColor(240, 170, 40), "out/Harbor.icon");
    addBuild(store, set, "harbor", "bold", QColor(230, 90, 120), "../../x.icon");
    fs::create_directories(store.buildFolder(set, "harbor", "bold") / "../../x.icon");
    // A build running in a live process, at the layer-fit step, with no picture yet.
    QProcess builder;
    builder.start("/bin/sleep", {"600"});
    builder.waitForStarted();
    const auto pid = static_cast<std::int32_t>(builder.processId());
    const auto info = ProcessTree::info(pid);
    fs::create_directories(store.buildFolder(set, "harbor", "soft"));
    store.writeBuildRun(BuildRun(BuildRun::State::running, std::string("fit"), {"draw", "fit"}, std::nullopt, pid,
                                 std::nullopt, 1, info ? info->started : StateCoding::now(), StateCoding::now()),
                        set, "harbor", "soft");

    test::WindowHarness harness(dir.path());
    harness.model().open(folder);
    app::ProjectModel* project = harness.model().project();
    if (project == nullptr) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->resize(1300, 860);
    if (!test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    project->show(app::Route::ofSet(set));
    app::DetailCarousel* carousel = window->findChild<app::DetailCarousel*>();
    if (carousel == nullptr || !test::waitUntil([&] { return project->shownIcons().size() == 3; })) {
        std::fprintf(stderr, "the detail view or the set's icons are missing\n");
        return 1;
    }
    window->requestActivate();
    test::pump(300);
    auto key = [&](int code, const char* text = "") {
        QTest::keyClick(window, static_cast<Qt::Key>(code), Qt::NoModifier);
        (void)text;
        test::pump(50);
    };
    auto rest = [&] { return test::waitUntil([&] { return !carousel->scroller().animating(); }, 5000); };
    auto focusIs = [&](int focus) { return test::waitUntil([&] { return carousel->focus() == focus; }, 5000) && rest(); };

    // Three builds, one running.
    project->open(*project->icon(set, "harbor"), std::nullopt);
    if (!test::waitUntil([&] { return carousel->live() && carousel->cells().count() == 4; })) {
        fail("the icon with three builds does not show four slots");
        return 1;
    }
    test::pump(800);
    save(window, output + "/detail-concept.png");

    key(Qt::Key_Down);
    if (!focusIs(1)) {
        fail("Down did not move to the first build");
    }
    test::pump(500);
    save(window, output + "/detail-build.png");
    // The appearance buttons act on the model.
    carousel->setAppearance(QStringLiteral("Clear"));
    test::pump(600);
    if (project->buildFollower().appearance() != app::BuildAppearance::clear) {
        fail("the Clear button did not choose the clear appearance");
    }
    save(window, output + "/detail-build-clear.png");
    carousel->setAppearance(QStringLiteral("Default"));

    key(Qt::Key_Down);
    key(Qt::Key_Down);
    if (!focusIs(3)) {
        fail("two Downs did not reach the running build");
    }
    QQuickItem* badge = nullptr;
    for (auto* text : itemsNamed(window->contentItem(), QStringLiteral("statusBadgeText"))) {
        if (text->isVisible() && text->property("text").toString() == QStringLiteral("Fitting layers")) {
            badge = text;
        }
    }
    if (badge == nullptr) {
        fail("no badge reads \"Fitting layers\"");
    }
    test::pump(500);
    save(window, output + "/detail-running.png");
    key(Qt::Key_Down);
    test::pump(300);
    if (carousel->focus() != 3) {
        fail("Down past the last build moved");
    }
    key(Qt::Key_Up);
    if (!focusIs(2)) {
        fail("Up did not move back one build");
    }

    // The prompt: P shows it, Escape closes it and stays on the icon.
    key(Qt::Key_P);
    if (!test::waitUntil([&] { return carousel->promptShown(); }, 5000)) {
        fail("P did not show the prompt");
    }
    test::pump(400);
    save(window, output + "/detail-prompt.png");
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return !carousel->promptShown(); }, 5000) ||
        project->route().kind != app::Route::Kind::icon) {
        fail("Escape did not close only the prompt");
    }

    // The build menu: a right click on the focused build's tile.
    QQuickItem* tile = nullptr;
    for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("buildTile"))) {
        const QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->isVisible() && frame.center().y() > 200 && frame.center().y() < 700) {
            tile = item;
        }
    }
    QObject* menu = window->findChild<QObject*>(QStringLiteral("detailMenu"));
    if (tile == nullptr || menu == nullptr) {
        fail("no build tile or menu in front");
    } else {
        const QPoint at = tile->mapToScene(QPointF(tile->width() * 0.6, tile->height() * 0.4)).toPoint();
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
        if (!test::waitUntil([&] { return menu->property("opened").toBool(); }, 5000)) {
            fail("a right click on a build opened no menu");
        }
        test::pump(300);
        save(window, output + "/detail-menu.png");
        QMetaObject::invokeMethod(menu, "close");
        test::pump(200);
    }
    // The build whose package leads outside offers no opening; the good one reaches the opener.
    for (const auto& item : carousel->menuItems(QStringLiteral("build:bold"))) {
        if (item.action == app::DetailMenu::Action::openPackage) {
            fail("the build whose package leads outside offers to open it");
        }
    }
    const int openPackage = static_cast<int>(app::DetailMenu::Action::openPackage);
    carousel->trigger(openPackage, QStringLiteral("build:bold"));
    carousel->trigger(openPackage, QStringLiteral("build:main"));
    const std::string expected = fs::canonical(store.buildFolder(set, "harbor", "main") / "out/Harbor.icon").string() + "\n";
    if (!test::waitUntil([&] { return fs::exists(dir / "opened") && test::readFile(dir / "opened") == expected; }, 10000)) {
        fail("the opener did not get the package alone");
    }

    // Left: the neighbour icon opens on its concept slot. Escape goes back to the grid.
    key(Qt::Key_Left);
    if (!test::waitUntil([&] { return project->route().slug == "single" && carousel->cells().count() == 2; }, 5000) ||
        !focusIs(0)) {
        fail("Left did not open the neighbour on its concept slot");
    }
    key(Qt::Key_Down);
    if (!focusIs(1)) {
        fail("Down on the one-build icon did not reach its build");
    }
    key(Qt::Key_Left);
    if (!test::waitUntil([&] { return project->route().slug == "plain" && carousel->cells().count() == 1; }, 5000)) {
        fail("Left did not open the icon without builds");
    }
    key(Qt::Key_Down);
    test::pump(300);
    if (carousel->focus() != 0 || carousel->scrollable()) {
        fail("the icon without builds moved or scrolls");
    }
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return project->route().isGrid() && !carousel->live(); }, 5000)) {
        fail("Escape did not go back to the grid");
    }

    // The running build finishes while it is in front: held on a stepped clock, its empty tile
    // and badge are seen half gone, over the picture that came.
    project->open(*project->icon(set, "harbor"), std::nullopt);
    if (!test::waitUntil([&] { return carousel->live() && carousel->cells().count() == 4; })) {
        fail("the icon with three builds did not open again");
    }
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    if (!focusIs(3)) {
        fail("three Downs did not reach the running build");
    }
    test::pump(400);
    QQuickItem* soft = nullptr;
    for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("buildSlot"))) {
        if (item->property("slotKey").toString() == QStringLiteral("build:soft")) {
            soft = item;
        }
    }
    QQuickItem* emptyTile = soft ? soft->findChild<QQuickItem*>(QStringLiteral("emptyTile")) : nullptr;
    QQuickItem* statusBadge = soft ? soft->findChild<QQuickItem*>(QStringLiteral("statusBadge")) : nullptr;
    if (soft == nullptr || emptyTile == nullptr || statusBadge == nullptr || !emptyTile->isVisible() ||
        !statusBadge->isVisible()) {
        fail("the running build shows no empty tile or badge");
    } else {
        test::SteppedClock clock;
        clock.install();
        addBuild(store, set, "harbor", "soft", QColor(150, 110, 220), "out/Harbor.icon");
        builder.kill();
        builder.waitForFinished();
        if (!test::waitUntil([&] { return !soft->property("running").toBool() && soft->property("hasHero").toBool(); },
                             10000)) {
            fail("the finished build still reads as running or has no picture");
        }
        // Its picture decodes meanwhile; the fades wait for the clock.
        test::pump(600);
        double tile = emptyTile->opacity();
        for (int held = 0; held < 20 && tile > 0.6; ++held) {
            clock.step(10);
            tile = emptyTile->opacity();
        }
        const double badgeShown = statusBadge->opacity();
        std::printf("mid-fade: empty tile %.2f, badge %.2f\n", tile, badgeShown);
        if (!(tile > 0.05 && tile < 0.95) || !(badgeShown > 0.05 && badgeShown < 0.95) || !statusBadge->isVisible()) {
            fail("the empty tile and the badge did not fade out together");
        }
        save(window, output + "/build-slot-fading.png");
        clock.step(300);
        if (emptyTile->isVisible() || statusBadge->isVisible()) {
            fail("the empty tile or the badge stayed after their fade");
        }
        clock.uninstall();

        // The toned appearance brings the light/dark toggle in, making room for it.
        test::SteppedClock again;
        again.install();
        carousel->setAppearance(QStringLiteral("Clear"));
        QQuickItem* toggle = soft->findChild<QQuickItem*>(QStringLiteral("toneToggle"));
        if (toggle == nullptr || !test::waitUntil([&] { return carousel->hasTone(); }, 5000)) {
            fail("Clear did not bring the light/dark toggle");
        } else {
            // Held at its start: not there yet, then coming in on the clock.
            if (toggle->parentItem()->isVisible()) {
                fail("the light/dark toggle came at once");
            }
            again.step(30);
            std::printf("toggle coming: %.2f\n", toggle->opacity());
            if (!(toggle->opacity() > 0.05 && toggle->opacity() < 0.95)) {
                fail("the light/dark toggle did not fade in");
            }
            save(window, output + "/build-slot-tone-coming.png");
            again.step(300);
            if (toggle->opacity() < 0.999) {
                fail("the light/dark toggle did not come in whole");
            }
        }
        again.uninstall();
        carousel->setAppearance(QStringLiteral("Default"));
    }
    builder.kill();
    builder.waitForFinished();
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return project->route().isGrid() && !carousel->live(); }, 5000)) {
        fail("Escape did not go back to the grid from the finished build");
    }

    // The real korvanta builds an icon while it is open, as from a terminal beside the window:
    // once the build's slot peeks in below the concept, Down, the wheel and a click on the
    // peeking slot each bring it to the front, and it stays there while it runs and lands.
    const fs::path pick = dir / "pick.png";
    test::writeFile(pick, test::LayerImageService::pickPNG());
    ProjectStore::AddIconArguments beacon;
    beacon.set = set;
    beacon.slug = "beacon";
    beacon.title = "Beacon";
    beacon.prompt = "a sun over a blue plate";
    beacon.image = pick;
    beacon.imageInfo = ImageInfo{1254, 1254, true};
    beacon.created = Date(std::chrono::seconds(1'700'000'004));
    store.addIcon(beacon);
    if (!test::waitUntil([&] { return project->icon(set, "beacon").has_value(); }, 10000)) {
        fail("the icon to build did not come");
        return status;
    }
    project->open(*project->icon(set, "beacon"), std::nullopt);
    if (!test::waitUntil([&] { return carousel->live() && project->route().slug == "beacon" && !project->flight(); },
                         10000)) {
        fail("the icon to build did not open");
        return status;
    }
    test::LayerImageService service;
    const Environment environment = [&] {
        Environment made = test::ToolRun::environment(dir / "tool-home");
        made["KORVANTA_CUSTOM_API_KEY"] = "sk-test";
        made["KORVANTA_KEY_SOCKET"] = (dir / "no-app.sock").string();
        return made;
    }();
    const nlohmann::json imageSettings{
        {"provider", "custom"}, {"models", {{"custom", "m1"}}}, {"baseURL", service.baseURL()}, {"dialect", "openai"}};
    test::writeFile(dir / "tool-home/.config/korvanta/image.json", imageSettings.dump());
    QProcess build;
    QProcessEnvironment buildEnvironment;
    for (const auto& [name, value] : environment) {
        buildEnvironment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    build.setProcessEnvironment(buildEnvironment);
    build.setWorkingDirectory(QString::fromStdString(folder.string()));
    build.setProcessChannelMode(QProcess::ForwardedChannels);
    build.start(QString::fromStdString(test::ToolRun::tool().string()),
                {"build", QString::fromStdString(set + "/beacon"), "--plan", "-"});
    build.write(test::LayerImageService::plan());
    build.closeWriteChannel();

    QQuickItem* flick = window->findChild<QQuickItem*>(QStringLiteral("carousel"));
    auto frontOf = [&](int slot) { return carousel->slotHeight() * slot - carousel->margin(); };
    auto lands = [&](int slot) {
        return focusIs(slot) && test::waitUntil([&] {
                   return std::abs(flick->property("contentY").toDouble() - frontOf(slot)) < 1 &&
                          !flick->property("moving").toBool();
               }, 5000);
    };
    auto report = [&](const char* what) {
        std::fprintf(stderr, "%s (focus %d, offset %.1f, build front %.1f, slots %d, focus object %s)\n", what,
                     carousel->focus(), flick->property("contentY").toDouble(), frontOf(1), carousel->cells().count(),
                     window->focusObject() ? window->focusObject()->metaObject()->className() : "none");
        fail(what);
    };
    if (!test::waitUntil([&] { return carousel->cells().count() == 2 && carousel->scrollable(); }, 120000)) {
        fail("the slot of the build the tool started did not come");
        build.kill();
        build.waitForFinished();
        return status;
    }
    test::pump(400);
    save(window, output + "/detail-new-build-peeks.png");

    // The user comes back from the terminal: the window is activated again, then Down.
    QWindow terminal;
    terminal.setGeometry(40, 40, 320, 200);
    terminal.show();
    terminal.requestActivate();
    test::waitUntil([&] { return terminal.isActive(); }, 5000);
    window->requestActivate();
    if (!test::waitUntil([&] { return window->isActive(); }, 5000)) {
        report("the window did not come back to the front");
    }
    terminal.close();
    key(Qt::Key_Down);
    if (!lands(1)) {
        report("Down did not reach the build the tool started");
    }
    test::pump(300);
    save(window, output + "/detail-new-build-reached.png");
    key(Qt::Key_Up);
    if (!lands(0)) {
        report("Up did not go back to the concept from the new build");
    }

    // The wheel, turned a notch at a time over the carousel as a mouse does.
    const QPoint middle(window->width() / 2, window->height() / 2);
    QElapsedTimer wheelClock;
    wheelClock.start();
    for (int notch = 0; notch < 12 && carousel->focus() != 1; ++notch) {
        QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(static_cast<quint64>(wheelClock.elapsed()));
        QGuiApplication::sendEvent(window, &wheel);
        test::pump(250);
    }
    if (!focusIs(1) || !test::waitUntil([&] { return !flick->property("moving").toBool(); }, 5000)) {
        report("the wheel did not reach the build the tool started");
    }
    test::pump(400);
    if (carousel->focus() != 1) {
        report("the new build reached by the wheel did not stay in front");
    }
    save(window, output + "/detail-new-build-wheeled.png");
    key(Qt::Key_Up);
    if (!lands(0)) {
        report("Up did not go back to the concept after the wheel");
    }
    // Down while the wheel's notch still moves the view.
    {
        QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(static_cast<quint64>(wheelClock.elapsed()));
        QGuiApplication::sendEvent(window, &wheel);
        QTest::keyClick(window, Qt::Key_Down, Qt::NoModifier);
        if (!lands(1)) {
            report("Down during the wheel's motion did not reach the new build");
        }
        test::pump(400);
        if (carousel->focus() != 1) {
            report("the build reached during the wheel's motion did not stay in front");
        }
        key(Qt::Key_Up);
        if (!lands(0)) {
            report("Up did not go back to the concept after Down during the wheel");
        }
    }

    // A click on the slot peeking in below the concept.
    QQuickItem* peek = nullptr;
    for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("slot-build:main"))) {
        peek = item;
    }
    if (peek == nullptr) {
        report("the new build has no slot");
    } else {
        const QRectF frame = peek->mapRectToScene(QRectF(0, 0, peek->width(), peek->height()));
        const QPoint at(static_cast<int>(frame.center().x()),
                        static_cast<int>(std::min(frame.top() + 80, window->height() - 30.0)));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        if (!lands(1)) {
            report("a click on the peeking build did not bring it to the front");
        }
    }

    // It stays in front while it runs and when it lands.
    int away = 0;
    while (build.state() != QProcess::NotRunning) {
        test::pump(20);
        away += carousel->focus() != 1 ? 1 : 0;
    }
    if (build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0) {
        fail("korvanta build failed");
    }
    if (!test::waitUntil([&] {
            const auto& builds = carousel->builds();
            return builds.size() == 1 && !builds.front().running && builds.front().hero.has_value();
        }, 20000)) {
        report("the finished build did not land in its slot");
    }
    test::pump(800);
    if (away > 0 || !lands(1)) {
        std::fprintf(stderr, "%d looks found the focus away from the build\n", away);
        report("the build in front lost its place while it ran or landed");
    }
    save(window, output + "/detail-new-build-landed.png");

    // Dark chosen, then `korvanta prune` from a terminal beside the window: the renders are gone,
    // and the slot says so in place of buttons that would show the wrong picture.
    QQuickItem* darkButton = nullptr;
    for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("appearanceDark"))) {
        if (item->isVisible()) {
            darkButton = item;
        }
    }
    if (darkButton == nullptr) {
        report("the landed build offers no Dark appearance");
    } else {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          darkButton->mapToScene(QPointF(darkButton->width() / 2, darkButton->height() / 2)).toPoint());
        if (!test::waitUntil([&] { return project->buildFollower().appearance() == app::BuildAppearance::dark; }, 5000)) {
            report("a click on Dark did not choose it");
        }
    }
    QProcess prune;
    prune.setProcessEnvironment(buildEnvironment);
    prune.setWorkingDirectory(QString::fromStdString(folder.string()));
    prune.setProcessChannelMode(QProcess::ForwardedChannels);
    prune.start(QString::fromStdString(test::ToolRun::tool().string()), {"prune", QString::fromStdString(set + "/beacon")});
    if (!prune.waitForFinished(60000) || prune.exitCode() != 0) {
        fail("korvanta prune failed");
    }
    QQuickItem* note = nullptr;
    if (!test::waitUntil([&] {
            for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("rendersNote"))) {
                if (item->isVisible()) {
                    note = item;
                }
            }
            return note != nullptr;
        }, 20000)) {
        report("the pruned build does not say that its renders are gone");
    } else {
        const QString said = note->property("text").toString();
        std::printf("pruned: %s\n", qPrintable(said));
        if (!said.endsWith(QString::fromStdString("korvanta build " + set + "/beacon"))) {
            fail("the pruned build does not say how to render again");
        }
        for (auto* item : itemsNamed(window->contentItem(), QStringLiteral("appearanceDark"))) {
            if (item->isVisible()) {
                fail("the pruned build still offers the Dark appearance");
            }
        }
        test::pump(600);
        save(window, output + "/detail-pruned.png");
    }

    // "Show in File Manager" with no file manager on this computer: the package's path to copy.
    test::writeFile(dir / "bin/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
    carousel->trigger(static_cast<int>(app::DetailMenu::Action::revealPackage), QStringLiteral("build:main"));
    QQuickItem* revealNotice = nullptr;
    if (!test::waitUntil([&] {
            revealNotice = test::findItem(window, "linkNotice");
            return revealNotice != nullptr && test::showing(revealNotice);
        }, 20000)) {
        report("Show in File Manager with no file manager said nothing");
    } else {
        const QString path = test::findItem(window, "linkNoticeAddress")->property("command").toString();
        std::printf("reveal notice: %s\n", qPrintable(path));
        if (!path.endsWith(QStringLiteral(".icon"))) {
            fail("the notice does not show the package's path");
        }
        test::pump(400);
        save(window, output + "/reveal-notice.png");
        test::clickItem(window, test::findItem(window, "linkNoticeClose"));
    }
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return project->route().isGrid() && !carousel->live(); }, 5000)) {
        report("Escape did not go back to the grid after the build");
    }
    return status;
}
