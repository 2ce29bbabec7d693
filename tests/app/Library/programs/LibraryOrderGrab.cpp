// The library grid keeps its place in the real main window on a real X server: a set of 2,000
// icons re-sorted through the Arrange panel lands with its first row whole at the top, the wheel
// finds no empty band above it, and a re-sort further down keeps the view as many rows down, where
// the tooltip of the icon under the pointer stands beside that icon's cell; then the
// real korvanta tool, run beside the window, renders four variants whose icons land in the places
// of their placeholders, and a render its image service refuses leaves its placeholder marked
// failed with a notice that names it and says why. Grabs land in the folder named on the command
// line: grid-resorted.png, grid-tooltip-resorted.png, grid-landed.png and render-failed.png. Fails
// when a step does not do
// what it should.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Library/ArrangeControls.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/ToolBeside.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;
namespace fs = std::filesystem;

int status = 0;

bool fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    status = 1;
    return false;
}

bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        return fail("could not grab " + path.toStdString());
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// 2,000 icons: tiles of a few shades, titled so that name order differs from age order.
constexpr int iconCount = 2000;

fs::path makeProject(const fs::path& dir, std::string& set) {
    const fs::path folder = dir / "Tiles";
    fs::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    set = store.readSets().front().id;
    static const char* const words[] = {"Quill", "Anchor", "Maple", "Ember", "Harbor", "Zinnia", "Comet", "Lantern",
                                        "Orbit", "Birch", "Kite", "Nectar"};
    std::vector<fs::path> renders;
    for (int shade = 0; shade < 6; ++shade) {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(shade * 60, 150, 220));
        painter.drawRoundedRect(QRectF(24, 24, 208, 208), 48, 48);
        painter.end();
        renders.push_back(dir / ("tile-" + std::to_string(shade) + ".png"));
        image.save(QString::fromStdString(renders.back().string()));
    }
    for (int i = 0; i < iconCount; ++i) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = "tile-" + std::to_string(i);
        arguments.title = std::string(words[(i * 7) % 12]) + " " + std::to_string(i);
        arguments.prompt = "a tile";
        arguments.by = "claude-code";
        const fs::path image = dir / "render.png";
        fs::copy_file(renders[static_cast<std::size_t>(i) % renders.size()], image,
                      fs::copy_options::overwrite_existing);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{256, 256, true};
        arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
        store.addIcon(arguments);
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_order_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    std::string set;
    const fs::path folder = makeProject(dir.path(), set);
    test::WindowHarness harness(dir.path());
    harness.model().open(folder);
    app::ProjectModel* project = harness.model().project();
    if (project == nullptr) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    project->setGridSort(IconSort::newest);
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
    app::IconGridPage* page = nullptr;
    app::ArrangeControls* arrange = nullptr;
    QQuickItem* view = nullptr;
    if (!test::waitUntil([&] {
            page = window->findChild<app::IconGridPage*>();
            arrange = window->findChild<app::ArrangeControls*>();
            view = window->findChild<QQuickItem*>(QStringLiteral("gridView"));
            return page != nullptr && arrange != nullptr && view != nullptr && page->iconCount() == iconCount &&
                   view->height() > 0 && arrange->shown();
        })) {
        std::fprintf(stderr, "the set's grid did not show its %d icons\n", iconCount);
        return 1;
    }
    test::pump(600);
    const auto contentY = [&] { return view->property("contentY").toDouble(); };
    const auto originY = [&] { return view->property("originY").toDouble(); };
    const double row = page->cellWidth();
    // Rows scrolled past the first one (the first row stands at originY).
    const auto rowsDown = [&] { return (contentY() - originY()) / row; };
    // The cell at the view's top-left corner: its delegate's top in the view.
    const auto firstCellTop = [&]() -> std::optional<double> {
        int index = -1;
        QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10),
                                  Q_ARG(qreal, contentY() + 1));
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        if (index != 0 || item == nullptr) {
            return std::nullopt;
        }
        return item->y() - contentY();
    };
    // The view lays its cells out when it is next polished; measured after that.
    const auto laidOut = [&] { view->ensurePolished(); };
    const QPoint middle = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    const auto wheel = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            const int delta = notches > 0 ? 120 : -120;
            QWheelEvent event(middle, window->mapToGlobal(middle), QPoint(0, delta), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &event);
            test::pump(30);
        }
        laidOut();
    };
    int rearranged = 0;
    QObject::connect(page, &app::IconGridPage::rearranged, [&] { ++rearranged; });
    // The sort chosen as a user chooses it: the Arrange button, then a chip of the panel.
    const auto chooseSort = [&](const QString& title) {
        QQuickItem* button = test::findItem(window, "arrangeButton");
        if (button == nullptr) {
            return fail("no Arrange button");
        }
        test::clickItem(window, button);
        if (!test::waitUntil([&] { return arrange->isOpen(); })) {
            return fail("the Arrange panel did not open");
        }
        test::pump(300);
        QQuickItem* chip = nullptr;
        for (QQuickItem* candidate : test::findItems(window->contentItem(), QStringLiteral("sortChip"))) {
            if (candidate->property("text").toString() == title) {
                chip = candidate;
            }
        }
        if (chip == nullptr) {
            return fail("the panel has no " + title.toStdString() + " chip");
        }
        const int before = rearranged;
        test::clickItem(window, chip);
        // The grid takes the new order before anything is measured.
        if (!test::waitUntil([&] { return rearranged > before; })) {
            return fail("the grid did not take the order of the " + title.toStdString() + " chip");
        }
        QTest::keyClick(window, Qt::Key_Escape);
        if (!test::waitUntil([&] { return !arrange->isOpen(); })) {
            return fail("the Arrange panel did not close on Escape");
        }
        test::pump(400);
        laidOut();
        return true;
    };

    // 1. At the top, Arrange ▸ Name: the first row stands whole at the top, and wheeling up finds
    // nothing above it.
    if (chooseSort(QStringLiteral("Name"))) {
        if (project->gridSort() != IconSort::title) {
            fail("the Name chip did not sort by name");
        }
        const auto top = firstCellTop();
        if (std::abs(rowsDown()) > 0.01 || !top || std::abs(*top) > 0.5) {
            fail("after sorting by name the view stands " + std::to_string(rowsDown()) +
                 " rows down, the first cell at " + (top ? std::to_string(*top) : std::string("none")));
        }
        wheel(5);
        if (std::abs(rowsDown()) > 0.01 || !firstCellTop() || std::abs(*firstCellTop()) > 0.5) {
            fail("wheeling up after the sort left a band above the first row (" + std::to_string(rowsDown()) +
                 " rows)");
        }
        save(window->grabWindow(), output + "/grid-resorted.png");
    }
    // 2. Further down, Arrange ▸ Newest: the view stays as many rows down, and wheeling back up
    // reaches the first row and stops there.
    wheel(-12);
    const double before = rowsDown();
    if (before < 1) {
        fail("the wheel did not scroll down");
    }
    if (chooseSort(QStringLiteral("Newest"))) {
        if (std::abs(rowsDown() - before) > 0.01) {
            fail("the new sort moved the view from " + std::to_string(before) + " to " + std::to_string(rowsDown()) +
                 " rows down");
        }
        // The pointer rests on an icon of the second visible row: its tooltip names it and
        // stands just under (or over) its cell, not at the top of the grid over another icon.
        std::printf("after the re-sort: contentY %.1f, originY %.1f\n", contentY(), originY());
        const QPointF at = view->mapToScene(QPointF(page->cellWidth() * 1.5, page->cellWidth() * 1.5));
        QTest::mouseMove(window, at.toPoint());
        QObject* tip = window->findChild<QObject*>(QStringLiteral("gridTip"));
        if (tip == nullptr || !test::waitUntil([&] { return page->hoveredRow() >= 0 && tip->property("opened").toBool(); })) {
            fail("no tooltip for the icon under the pointer after the re-sort");
        } else {
            test::pump(300);
            auto* tipItem = qobject_cast<QQuickItem*>(tip->property("contentItem").value<QObject*>());
            const QRectF tipFrame = tipItem != nullptr ? tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()))
                                                       : QRectF();
            // The hovered cell in the window (the page counts cells from the first row).
            const QRectF cellFrame = view->mapRectToScene(page->hoverCell().translated(0, -(contentY() - originY())));
            const double cellTop = cellFrame.top();
            const double cellBottom = cellFrame.bottom();
            std::printf("tooltip \"%s\" at %.0f..%.0f, cell %.0f..%.0f\n",
                        qPrintable(tip->property("text").toString().section('\n', 0, 0)), tipFrame.top(), tipFrame.bottom(),
                        cellTop, cellBottom);
            const QString title = QString::fromStdString(page->iconAt(page->hoveredRow())->icon.title);
            if (!tip->property("text").toString().startsWith(title)) {
                fail("the tooltip does not name the icon under the pointer");
            }
            if (tipFrame.isEmpty() || !cellFrame.contains(at) || tipFrame.contains(at) ||
                tipFrame.top() > cellBottom + 12 || tipFrame.bottom() < cellTop - 12) {
                fail("the tooltip does not stand beside the hovered cell");
            }
            save(window->grabWindow(), output + "/grid-tooltip-resorted.png");
        }
        QTest::mouseMove(window, QPoint(window->width() - 5, 5));
        test::pump(200);
        wheel(40);
        const auto top = firstCellTop();
        if (std::abs(rowsDown()) > 0.01 || !top || std::abs(*top) > 0.5) {
            fail("wheeling up after the second sort did not end at the first row");
        }
    }

    // 3. Four variants rendered by the real tool beside the window land where their placeholders
    // stood; a refused render keeps its placeholder, marked failed, and says why.
    test::ToolBeside tool(dir.path() / "home", folder, 4);
    const auto korvanta = [&](QProcess& process, const QStringList& words) { tool.start(process, words); };
    const auto& ending = test::ToolBeside::ending;
    const auto& reap = test::ToolBeside::reap;
    view->setProperty("contentY", originY());
    test::pump(200);
    std::vector<std::string> placeholders;
    {
        // The service answers once the placeholders were seen.
        tool.close();
        QProcess render;
        korvanta(render, {"generate", "--set", QString::fromStdString(set), "--slug", "notes", "--title", "Notes",
                          "--count", "4", "--prompt", "four notes"});
        if (!test::waitUntil([&] { return page->lead() == 4 || render.state() == QProcess::NotRunning; }, 120000) ||
            page->lead() != 4) {
            fail("the four renders show no placeholders (" + std::to_string(page->lead()) + " lead cells; " +
                 ending(render) + ")");
        }
        for (int i = 0; i < page->lead(); ++i) {
            placeholders.push_back(page->cells().cells()[static_cast<std::size_t>(i)].title);
        }
        tool.open();
        if (!test::waitUntil([&] { return render.state() == QProcess::NotRunning; }, 120000) ||
            render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0) {
            fail("the render of four variants failed: " + ending(render));
        }
        reap(render);
    }
    std::vector<std::string> landed;
    if (!test::waitUntil([&] {
            landed.clear();
            for (int i = 0; i < 4; ++i) {
                if (auto icon = page->iconAt(i)) {
                    landed.push_back(icon->icon.title);
                }
            }
            // All four, not only the first to come: each lands on its own.
            return page->lead() == 0 && landed.size() == 4 &&
                   std::all_of(landed.begin(), landed.end(), [](const std::string& title) { return title.starts_with("Notes"); });
        }, 60000)) {
        std::string titles;
        for (const std::string& title : landed) {
            titles += " " + title;
        }
        fail("the four icons did not land at the top of the grid (" + std::to_string(page->lead()) +
             " lead cells; the first icons:" + titles + ")");
    }
    if (landed != placeholders) {
        std::string text;
        for (std::size_t i = 0; i < landed.size() && i < placeholders.size(); ++i) {
            text += " " + placeholders[i] + " -> " + landed[i];
        }
        fail("the icons did not land in their placeholders' places:" + text);
    }
    test::pump(600);
    save(window->grabWindow(), output + "/grid-landed.png");

    tool.refusing = true;
    {
        tool.close();
        QProcess render;
        korvanta(render, {"generate", "--set", QString::fromStdString(set), "--slug", "comet-new", "--title",
                          "Comet, new", "--prompt", "a comet"});
        if (!test::waitUntil([&] { return page->lead() == 1 || render.state() == QProcess::NotRunning; }, 120000) ||
            page->lead() != 1) {
            fail("the refused render shows no placeholder (" + std::to_string(page->lead()) + " lead cells; " +
                 ending(render) + ")");
        }
        tool.open();
        if (!test::waitUntil([&] { return render.state() == QProcess::NotRunning; }, 120000)) {
            fail("the refused render did not end: " + ending(render));
        }
        reap(render);
    }
    if (!test::waitUntil([&] { return project->notice().has_value() && !project->failedGhosts().empty(); }, 60000)) {
        fail("the refused render left no notice and no failed placeholder");
    } else {
        const std::string notice = *project->notice();
        if (!notice.starts_with("Render of \"Comet, new\" ended without an icon: ") ||
            notice.find("the image service is down") == std::string::npos) {
            fail("the notice reads: " + notice);
        }
        const auto& cell = page->cells().cells().front();
        if (cell.kind != app::GridCell::Kind::ghost || !cell.failed) {
            fail("the first cell is not the failed placeholder");
        }
    }
    test::pump(700);
    save(window->grabWindow(), output + "/render-failed.png");
    // The failed placeholder goes when its notice does.
    if (!test::waitUntil([&] { return project->failedGhosts().empty() && page->lead() == 0; }, 60000)) {
        fail("the failed placeholder stayed");
    }
    return status;
}
