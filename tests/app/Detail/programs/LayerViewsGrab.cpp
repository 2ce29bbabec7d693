// Drives the icon flight, the layer strip and the layer lightbox in the real main window on a real
// X server, holding the flight's animation (its "flightAnimation") to look at it mid-way:
// - a click on a grid cell flies the render out of it; Escape mid-flight turns it round where it
//   stands, and exactly one landing clears the flight home;
// - Return on the selected icon opens it with no flight and lands nothing;
// - L on a build shows its five layers under it; a click on the second tile opens the lightbox at
//   "2 of 5"; Right, Left, Up, j and k, the appearance switch, Escape and a click on the wash;
// - L again: the strip leaves and the cell below it comes back with it (and the other way);
// - going back with the icon's cell scrolled out of the grid's sight fades the render in place;
// - with reduced motion a click's flight only fades and the lightbox's card does not grow.
// Grabs land in the folder named on the command line: flight-opening.png, flight-home.png,
// layer-strip.png, lightbox.png, lightbox-dark.png, layer-strip-leaving.png,
// flight-home-in-place.png, flight-opening-reduced-motion.png, lightbox-reduced-motion.png.
// Fails when a step does not do what it should.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAnimationDriver>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Detail/DetailCarousel.hpp"
#include "app/Detail/LayerLightboxView.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Motion.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Build/BuildRecord.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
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

// A picture: transparent with a shape in its colour. `kind` 0 is a full rounded square (a
// ground), 1 a disc, 2 a bar, 3 a ring, 4 small dots.
void draw(const fs::path& path, QColor colour, int kind, int side = 512) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double s = side;
    switch (kind) {
    case 0:
        painter.drawRect(QRectF(0, 0, s, s));
        break;
    case 1:
        painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.3, s * 0.3);
        break;
    case 2:
        painter.drawRoundedRect(QRectF(s * 0.15, s * 0.62, s * 0.7, s * 0.14), s * 0.07, s * 0.07);
        break;
    case 3:
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, s * 0.06));
        painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.38, s * 0.38);
        break;
    default:
        for (int i = 0; i < 5; ++i) {
            painter.drawEllipse(QPointF(s * (0.2 + 0.15 * i), s * (0.25 + 0.05 * (i % 2))), s * 0.04, s * 0.04);
        }
        break;
    }
    painter.end();
    fs::create_directories(path.parent_path());
    image.save(QString::fromStdString(path.string()));
}

void addIcon(ProjectStore& store, const fs::path& dir, const std::string& set, const std::string& slug,
             QColor colour, std::int64_t created) {
    ProjectStore::AddIconArguments arguments;
    arguments.set = set;
    arguments.slug = slug;
    arguments.title = slug;
    arguments.prompt = "a " + slug;
    arguments.by = "claude-code";
    const fs::path image = dir / "renders" / (slug + ".png");
    QImage picture(512, 512, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(46, 46, 420, 420), 92, 92);
    painter.setBrush(colour.lighter(160));
    painter.drawEllipse(QPointF(256, 256), 110, 110);
    painter.end();
    fs::create_directories(image.parent_path());
    picture.save(QString::fromStdString(image.string()));
    arguments.image = image;
    arguments.imageInfo = ImageInfo{512, 512, true};
    arguments.created = Date(std::chrono::seconds(created));
    store.addIcon(arguments);
}

// A finished build with five layers (stored back to front); the glints have a dark picture.
void addLayeredBuild(ProjectStore& store, const std::string& set, const std::string& slug,
                     const std::string& direction) {
    const fs::path folder = store.buildFolder(set, slug, direction);
    const QColor orange(240, 170, 40);
    draw(folder / "out/renders/Default.png", orange, 1, 1024);
    draw(folder / "out/renders/Dark.png", orange.darker(160), 1, 1024);
    struct Layer {
        const char* name;
        QColor colour;
        int kind;
    };
    const Layer layers[] = {{"sea", QColor(30, 70, 140), 0},
                            {"lighthouse-window-glow", QColor(250, 210, 90), 1},
                            {"rock", QColor(110, 90, 80), 2},
                            {"beam", QColor(255, 240, 200), 3},
                            {"glints", QColor(255, 255, 255), 4}};
    BuildRecord::Made made;
    made.round = 1;
    made.package = "out/Harbor.icon";
    made.hero = "out/renders/Default.png";
    made.renders = {{"Default", "out/renders/Default.png"}, {"Dark", "out/renders/Dark.png"}};
    for (const Layer& layer : layers) {
        const std::string file = std::string("out/layers/") + layer.name + ".png";
        draw(folder / file, layer.colour, layer.kind);
        BuildLayer entry(layer.name, file);
        if (std::string(layer.name) == "glints") {
            draw(folder / "out/layers/glints-dark.png", QColor(120, 160, 255), 4);
            entry.dark = "out/layers/glints-dark.png";
        }
        made.layers.push_back(entry);
    }
    fs::create_directories(folder / "out/Harbor.icon");
    store.writeBuildRecord(
        BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt, StateCoding::now(), made), set, slug,
        direction);
}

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

QQuickItem* visibleNamed(QQuickItem* root, const QString& name) {
    for (QQuickItem* item : itemsNamed(root, name)) {
        if (item->isVisible()) {
            return item;
        }
    }
    return nullptr;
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

using test::SteppedClock;

// How sharp a part of a picture is: the mean difference of each pixel's brightness from its right
// and lower neighbours'.
double sharpness(const QImage& picture, const QRect& part) {
    const QImage image = picture.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    long count = 0;
    for (int y = part.top(); y < part.bottom() && y + 1 < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const uchar* below = image.constScanLine(y + 1);
        for (int x = part.left(); x < part.right() && x + 1 < image.width(); ++x) {
            sum += std::abs(row[x] - row[x + 1]) + std::abs(row[x] - below[x]);
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0;
}

QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

// The detail view's carousel cell at `index`.
QQuickItem* slotAt(QQuickWindow* window, int index) {
    std::vector<QQuickItem*> pending{window->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (item->objectName().startsWith(QStringLiteral("slot-")) && item->property("index").toInt() == index &&
            item->property("belowStrip").isValid()) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            pending.push_back(child);
        }
    }
    return nullptr;
}

// L on a build whose strip shows: the strip leaves and the cell below it comes back with it, not
// at once; L again: both go the other way. Held half-way to look.
void toggledStrip(QQuickWindow* window, app::DetailCarousel* carousel, const std::function<void(Qt::Key)>& key,
                  const QString& output) {
    QQuickItem* below = slotAt(window, 2);
    if (below == nullptr || !carousel->strip().shown() || carousel->focus() != 1) {
        fail("no strip on the first build, or no cell below it");
        return;
    }
    test::pump(400);
    if (below->property("belowStrip").toDouble() > 0.01) {
        fail("the cell below the strip shows");
    }
    SteppedClock clock;
    clock.install();
    key(Qt::Key_L);
    if (!test::waitUntil([&] { return !carousel->strip().shown(); }, 5000)) {
        fail("L did not put the strip away");
    }
    clock.step(20);
    const double leaving = below->property("belowStrip").toDouble();
    if (!(leaving > 0.02 && leaving < 0.98)) {
        std::fprintf(stderr, "the cell below at %.3f\n", leaving);
        fail("the cell below the leaving strip did not come back with it");
    }
    QQuickItem* strip = visibleNamed(window->contentItem(), QStringLiteral("layerStrip"));
    if (strip == nullptr || !(strip->opacity() > 0.02 && strip->opacity() < 0.98)) {
        std::fprintf(stderr, "the strip at %.3f\n", strip ? strip->opacity() : -1);
        fail("the strip did not fade out as it left");
    }
    save(window, output + "/layer-strip-leaving.png");
    clock.step(300);
    if (below->property("belowStrip").toDouble() < 0.999) {
        fail("the cell below did not come back whole");
    }
    clock.uninstall();
    // A fresh clock for the next held animation: the animations' timer counts from its start.
    SteppedClock again;
    again.install();
    key(Qt::Key_L);
    if (!test::waitUntil([&] { return carousel->strip().shown(); }, 5000)) {
        fail("L did not show the strip again");
    }
    again.step(20);
    const double entering = below->property("belowStrip").toDouble();
    if (!(entering > 0.02 && entering < 0.98)) {
        std::fprintf(stderr, "the cell below at %.3f\n", entering);
        fail("the cell below the coming strip did not fade with it");
    }
    again.step(300);
    again.uninstall();
    if (below->property("belowStrip").toDouble() > 0.01) {
        fail("the cell below did not give way to the strip");
    }
}

// Going back when the icon's cell is out of the grid's sight: the render fades in place (no
// scale, no offset) and the flight lands once.
void fadeInPlace(QQuickWindow* window, app::ProjectModel* project, app::DetailCarousel* carousel,
                 QObject* animation, int& landings, const QString& output) {
    QQuickItem* grid = nullptr;
    for (QQuickItem* item : itemsNamed(window->contentItem(), QStringLiteral("gridView"))) {
        grid = item;
    }
    if (grid == nullptr) {
        fail("no grid under the detail view");
        return;
    }
    // The grid under the detail view scrolled to its end, the first row far out of sight.
    const double most = grid->property("contentHeight").toDouble() - grid->height();
    if (!(most > grid->height())) {
        fail("the grid is too short to put the icon out of sight");
        return;
    }
    grid->setProperty("contentY", most);
    test::pump(300);
    if (grid->property("contentY").toDouble() != most) {
        fail("the grid did not stay scrolled away");
        return;
    }
    const int before = landings;
    SteppedClock clock;
    clock.install();
    QTest::keyClick(window, Qt::Key_Escape, Qt::NoModifier);
    if (!test::waitUntil([&] { return project->flight() && animation->property("running").toBool(); }, 5000) ||
        project->flight()->way != app::IconFlight::Way::home) {
        fail("going back started no flight home");
        clock.uninstall();
        return;
    }
    if (project->flight()->cell) {
        fail("the flight home found the cell out of sight");
    }
    clock.step(60);
    const app::FlightDriver& driver = carousel->flightDriver();
    if (driver.scale() != 1 || driver.dx() != 0 || driver.dy() != 0 || !(driver.progress() > 0.05) ||
        !(driver.progress() < 0.95) || std::abs(driver.opacity() - driver.progress()) > 1e-9) {
        std::fprintf(stderr, "scale %.3f offset %.1f,%.1f opacity %.3f progress %.3f\n", driver.scale(), driver.dx(),
                     driver.dy(), driver.opacity(), driver.progress());
        fail("the render did not fade in place");
    }
    save(window, output + "/flight-home-in-place.png");
    for (int frame = 0; frame < 100 && (project->flight() || carousel->live()); ++frame) {
        clock.step(20);
    }
    clock.step(300);
    clock.uninstall();
    if (project->flight() || carousel->live() || landings != before + 1) {
        fail("the flight home in place did not land exactly once");
    }
}

// With reduced motion: a click's flight only fades the render in where it rests, and the
// lightbox's card comes in by its opacity alone, at full size.
void reducedMotion(QQuickWindow* window, app::ProjectModel* project, app::DetailCarousel* carousel,
                   app::LayerLightboxView* lightbox, int& landings, const QString& output) {
    qputenv("KORVANTA_REDUCE_MOTION", "1");
    app::Motion::instance()->setSetting(std::nullopt);
    if (!app::Motion::instance()->reduced() || !test::waitUntil([&] { return carousel->reduceMotion(); })) {
        fail("motion is not reduced");
        return;
    }
    test::pump(300);
    QQuickItem* cell = nullptr;
    for (QQuickItem* item : itemsNamed(window->contentItem(), QStringLiteral("iconCell"))) {
        if (item->isVisible() && item->property("index").toInt() == 0) {
            cell = item;
        }
    }
    if (cell == nullptr) {
        fail("the icon's cell did not come back into sight");
        return;
    }
    const int before = landings;
    SteppedClock clock;
    clock.install();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(cell));
    if (!test::waitUntil([&] { return project->flight().has_value(); }, 5000)) {
        fail("a click started no flight with reduced motion");
        clock.uninstall();
        return;
    }
    clock.step(90);
    const app::FlightDriver& driver = carousel->flightDriver();
    if (driver.scale() != 1 || driver.dx() != 0 || driver.dy() != 0 || !(driver.opacity() > 0.05) ||
        !(driver.opacity() < 0.95)) {
        std::fprintf(stderr, "scale %.3f offset %.1f,%.1f opacity %.3f\n", driver.scale(), driver.dx(), driver.dy(),
                     driver.opacity());
        fail("with reduced motion the render moved or did not fade in");
    }
    save(window, output + "/flight-opening-reduced-motion.png");
    for (int frame = 0; frame < 100 && project->flight(); ++frame) {
        clock.step(20);
    }
    clock.step(300);
    clock.uninstall();
    if (project->flight() || !carousel->live() || landings != before + 1) {
        fail("the reduced flight did not land exactly once");
    }

    // The build, its strip, the second tile: the card comes in at full size.
    QTest::keyClick(window, Qt::Key_Down, Qt::NoModifier);
    QQuickItem* second = nullptr;
    if (!test::waitUntil(
            [&] {
                second = visibleNamed(window->contentItem(), QStringLiteral("layerTile-1"));
                return carousel->strip().shown() && carousel->strip().clickable() && second != nullptr;
            },
            5000)) {
        fail("no strip on the build with reduced motion");
        return;
    }
    test::pump(400);
    SteppedClock opening;
    opening.install();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(second));
    if (!test::waitUntil([&] { return lightbox->open(); }, 5000)) {
        fail("the tile did not open the lightbox with reduced motion");
    }
    opening.step(40);
    QQuickItem* card = visibleNamed(window->contentItem(), QStringLiteral("lightboxCard"));
    if (card == nullptr || card->scale() != 1 || !(card->opacity() > 0.05) || !(card->opacity() < 0.95)) {
        std::fprintf(stderr, "card scale %.3f opacity %.3f\n", card ? card->scale() : -1, card ? card->opacity() : -1);
        fail("with reduced motion the card did not come in by its opacity alone");
    }
    save(window, output + "/lightbox-reduced-motion.png");
    opening.step(300);
    opening.uninstall();
    QTest::keyClick(window, Qt::Key_Escape, Qt::NoModifier);
    test::waitUntil([&] { return !lightbox->open(); }, 5000);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("KORVANTA_REDUCE_MOTION", "0");
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: layer_views_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    const fs::path folder = dir / "Harbor";
    fs::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    const std::string set = store.readSets().front().id;
    addIcon(store, dir.path(), set, "harbor", QColor(240, 170, 40), 1'700'000'003);
    addIcon(store, dir.path(), set, "meadow", QColor(90, 180, 110), 1'700'000'002);
    addIcon(store, dir.path(), set, "comet", QColor(120, 130, 220), 1'700'000'001);
    // Older icons below them, more than the window shows at once.
    const int olderCount = 27;
    for (int i = 0; i < olderCount; ++i) {
        addIcon(store, dir.path(), set, "older-" + std::to_string(i), QColor::fromHsv((30 + 37 * i) % 360, 140, 200),
                1'700'000'000 - i);
    }
    // Two builds: the cell below the first gives way to its layer strip.
    addLayeredBuild(store, set, "harbor", "main");
    addLayeredBuild(store, set, "harbor", "night");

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
    auto* carousel = window->findChild<app::DetailCarousel*>();
    // The layer viewer is made the first time it opens.
    if (window->findChild<app::LayerLightboxView*>() != nullptr) {
        std::fprintf(stderr, "the layer viewer was made before it was opened\n");
        return 1;
    }
    app::LayerLightboxView* lightbox = nullptr;
    QObject* animation = window->findChild<QObject*>(QStringLiteral("flightAnimation"));
    if (carousel == nullptr || animation == nullptr ||
        !test::waitUntil([&] { return project->shownIcons().size() == 3 + olderCount; })) {
        std::fprintf(stderr, "the detail view, the flight's animation or the icons are missing\n");
        return 1;
    }
    window->requestActivate();
    test::pump(600);

    // Every landing the view hands to the model.
    int landings = 0;
    auto landing = carousel->flightDriver().land;
    carousel->flightDriver().land = [&, landing](const app::IconFlight& flight) {
        ++landings;
        landing(flight);
    };
    int starts = 0;
    QObject::connect(&carousel->flightDriver(), &app::FlightDriver::started, [&] { ++starts; });
    auto key = [&](Qt::Key code) {
        QTest::keyClick(window, code, Qt::NoModifier);
        test::pump(60);
    };
    auto running = [&] { return animation->property("running").toBool(); };

    // A click on the harbor's cell: the render flies out of it.
    QQuickItem* cell = nullptr;
    for (QQuickItem* item : itemsNamed(window->contentItem(), QStringLiteral("iconCell"))) {
        if (item->isVisible() && item->property("index").toInt() == 0) {
            cell = item;
        }
    }
    if (cell == nullptr) {
        fail("no cell for the first icon");
        return 1;
    }
    QTest::mouseMove(window, centreOf(cell));
    test::pump(300);
    SteppedClock clock;
    clock.install();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(cell));
    if (!test::waitUntil([&] { return project->flight() && running(); }, 5000)) {
        fail("a click on a cell started no flight");
        return 1;
    }
    clock.step(90);
    const double opened = carousel->flightDriver().progress();
    if (!(opened > 0.2 && opened < 0.8) || !(carousel->flightDriver().scale() < 0.9)) {
        std::fprintf(stderr, "progress %.3f scale %.3f\n", opened, carousel->flightDriver().scale());
        fail("the held opening flight is not under way from the cell");
    }
    save(window, output + "/flight-opening.png");

    // Escape mid-flight: the render turns round where it stands and flies home.
    const int before = starts;
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return starts == before + 1 && running(); }, 5000) || !project->flight() ||
        project->flight()->way != app::IconFlight::Way::home || !project->route().isGrid()) {
        fail("Escape mid-flight did not start the flight home");
    } else if (std::abs(animation->property("from").toDouble() - opened) > 1e-6) {
        fail("the flight home did not start where the render stood");
    }
    clock.step(60);
    if (!(carousel->flightDriver().progress() < opened) || landings != 0) {
        fail("the render did not turn round, or the opening landed");
    }
    save(window, output + "/flight-home.png");
    for (int frame = 0; frame < 100 && (project->flight() || carousel->live()); ++frame) {
        clock.step(20);
    }
    if (project->flight() || carousel->live()) {
        fail("the flight home did not land");
    }
    clock.step(300);
    clock.uninstall();
    if (landings != 1) {
        std::fprintf(stderr, "%d landings\n", landings);
        fail("the opening and its turn home did not land exactly once");
    }

    // Return on the selected icon, the pointer away from the grid: no flight, nothing lands.
    QTest::mouseMove(window, QPoint(40, 700));
    test::pump(200);
    const int startsBefore = starts;
    key(Qt::Key_Return);
    if (!test::waitUntil([&] { return carousel->live(); }, 5000) || project->flight() || starts != startsBefore ||
        landings != 1) {
        fail("Return opened the icon with a flight");
    }
    test::pump(500);

    // L on the build: its five layers under it.
    key(Qt::Key_Down);
    if (!test::waitUntil([&] { return carousel->focus() == 1 && !carousel->scroller().animating(); }, 5000)) {
        fail("Down did not reach the build");
    }
    key(Qt::Key_L);
    if (!test::waitUntil([&] { return carousel->strip().shown() && carousel->strip().tiles().count() == 5; }, 5000)) {
        fail("L did not show the build's five layers");
    }
    test::pump(600);
    save(window, output + "/layer-strip.png");
    const QImage unblurred = window->grabWindow();

    // The second tile opens the lightbox at "2 of 5".
    QQuickItem* second = visibleNamed(window->contentItem(), QStringLiteral("layerTile-1"));
    if (second == nullptr) {
        fail("no second tile");
        return 1;
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(second));
    if (!test::waitUntil([&] {
            lightbox = window->findChild<app::LayerLightboxView*>();
            return lightbox != nullptr && lightbox->open() && lightbox->position() == QStringLiteral("2 of 5");
        }, 5000)) {
        fail("the second tile did not open the lightbox at 2 of 5");
        return 1;
    }
    // Behind the viewer the window is blurred, not only darkened: the sidebar's titles and lines
    // lose far more of their edges than the wash alone takes (it keeps 65 % of them). On a busy
    // machine the backdrop's first blurred frame can come late: the check waits for it.
    {
        QImage blurred;
        const auto sidebarOf = [](const QImage& image) {
            const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
            return QRect(0, static_cast<int>(60 * ratio), static_cast<int>(220 * ratio), static_cast<int>(400 * ratio));
        };
        const double before = sharpness(unblurred, sidebarOf(unblurred));
        test::waitUntil(
            [&] {
                blurred = window->grabWindow();
                return before > 0 && sharpness(blurred, sidebarOf(blurred)) <= before * 0.3;
            },
            20000);
        test::pump(600);
        save(window, output + "/lightbox.png");
        const double after = sharpness(blurred, sidebarOf(blurred));
        std::printf("sidebar sharpness %.3f, behind the viewer %.3f\n", before, after);
        if (!(before > 0) || after > before * 0.3) {
            fail("the viewer's backdrop does not blur what lies behind it");
        }
    }

    // The keys: every plain key stays with the lightbox.
    struct Step {
        Qt::Key key;
        const char* position;
    };
    const Step steps[] = {{Qt::Key_Right, "3 of 5"}, {Qt::Key_J, "4 of 5"}, {Qt::Key_Up, "4 of 5"},
                          {Qt::Key_Return, "4 of 5"}, {Qt::Key_K, "3 of 5"}, {Qt::Key_Left, "2 of 5"},
                          {Qt::Key_Left, "1 of 5"},   {Qt::Key_Left, "1 of 5"}};
    for (const Step& step : steps) {
        key(step.key);
        if (!lightbox->open() || lightbox->position() != QString::fromUtf8(step.position)) {
            std::fprintf(stderr, "after key %x: %s\n", step.key, qPrintable(lightbox->position()));
            fail("a key did not step the lightbox as it should");
        }
    }
    if (carousel->focus() != 1 || project->route().kind != app::Route::Kind::icon) {
        fail("a key reached the detail view behind the lightbox");
    }
    // The dark appearance shows the glints' dark picture (the first layer from the front).
    project->buildFollower().setAppearance(app::BuildAppearance::dark);
    test::pump(600);
    if (lightbox->name() != QStringLiteral("glints") || !lightbox->image().isValid() ||
        !lightbox->image().value<app::PipelineImageRequest>().pathText().endsWith(QStringLiteral("glints-dark.png"))) {
        fail("the dark appearance did not show the dark picture");
    }
    save(window, output + "/lightbox-dark.png");
    project->buildFollower().setAppearance(app::BuildAppearance::standard);

    // Escape closes and stays on the icon; a click on the wash closes too.
    key(Qt::Key_Escape);
    if (!test::waitUntil([&] { return !lightbox->open(); }, 5000) || project->route().kind != app::Route::Kind::icon) {
        fail("Escape did not close only the lightbox");
    }
    test::pump(400);
    second = visibleNamed(window->contentItem(), QStringLiteral("layerTile-1"));
    if (second != nullptr) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(second));
        test::waitUntil([&] { return lightbox->open(); }, 5000);
        test::pump(400);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 600));
        if (!test::waitUntil([&] { return !lightbox->open(); }, 5000)) {
            fail("a click on the wash did not close the lightbox");
        }
    } else {
        fail("the strip did not come back after the lightbox");
    }
    const auto boxes = itemsNamed(window->contentItem(), QStringLiteral("layerLightbox"));
    if (boxes.size() != 1 || !test::waitUntil([&] { return !boxes.front()->isVisible(); }, 5000)) {
        fail("the lightbox stayed drawn after it closed");
    }
    // A tile opened by a click keeps no keyboard focus: Space in the detail view opens nothing.
    key(Qt::Key_Space);
    test::pump(300);
    if (lightbox->open()) {
        fail("Space after a tile's click opened the lightbox again");
    }

    toggledStrip(window, carousel, key, output);
    fadeInPlace(window, project, carousel, animation, landings, output);
    reducedMotion(window, project, carousel, lightbox, landings, output);
    return status;
}
