// Opens a set of seven icons with two renders still running in the real main window, on a real X
// server, and drives its grid as a user would: a checked batch of five (three of them on this
// page), the pointer resting on an icon, a right click on empty grid space (no menu), a right
// click on an icon under its tooltip (the batch menu, counting all five), a drag of a checked
// icon (its preview counts five), a right click on an icon (its menu), the tooltip of an icon
// whose title is markup, and the tooltip of an icon on the bottom row, cut by the window's edge.
// Then the keys move a selection, which the grid rings, and Enter opens it. Grabs land in the
// folder named on the command line: library-grid.png, library-grid-batch-menu.png,
// library-grid-drag.png, library-grid-menu.png, library-grid-tooltip.png,
// library-grid-tooltip-bottom.png and library-grid-selection.png. Fails when a step does not do
// what it should, or when anything connects to the address the hostile title names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Library/GridHover.hpp"
#include "app/Library/GridSpot.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LiveRender.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;

const char* const hostile = "<b>x</b><img src=\"http://127.0.0.1:9/x\">";

// A render: a rounded square in its colour with a disc on it; transparent around it unless
// `opaque`.
void drawRender(const std::filesystem::path& path, QColor colour, bool opaque) {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? QColor(40, 44, 52) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(48, 48, 416, 416), 96, 96);
    painter.setBrush(colour.lighter(160));
    painter.drawEllipse(QPointF(256, 256), 110, 110);
    painter.end();
    std::filesystem::create_directories(path.parent_path());
    image.save(QString::fromStdString(path.string()));
}

std::filesystem::path makeProject(const std::filesystem::path& dir, std::string& set, std::string& other) {
    const std::filesystem::path folder = dir / "Weather";
    std::filesystem::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    set = store.readSets().front().id;
    struct Made {
        const char* slug;
        std::string title;
        QColor colour;
        bool opaque;
    };
    const std::vector<Made> icons = {
        {"sun", "Sun", QColor(240, 170, 40), false},       {"moon", "Moon", QColor(120, 130, 200), false},
        {"star", "Star", QColor(230, 90, 120), true},       {"cloud", "Cloud", QColor(90, 170, 220), false},
        {"rain", "Rain", QColor(60, 120, 200), false},      {"leaf", "Leaf with a rather long title", QColor(80, 170, 100), false},
        {"odd", hostile, QColor(170, 100, 200), false},
    };
    std::int64_t created = 1'700'000'000;
    for (const auto& made : icons) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = made.slug;
        arguments.title = made.title;
        arguments.prompt = std::string("a ") + made.slug;
        arguments.by = "claude-code";
        const std::filesystem::path image = dir / "renders" / (std::string(made.slug) + ".png");
        drawRender(image, made.colour, made.opaque);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{512, 512, !made.opaque};
        arguments.created = Date(std::chrono::seconds(created++));
        store.addIcon(arguments);
    }
    // The rain's image is cut short on the disk: its cell says it could not be read.
    const std::filesystem::path rain = store.iconFolder(set, "rain") / "icon.png";
    std::filesystem::resize_file(rain, std::filesystem::file_size(rain) / 2);
    // Another set, whose two icons are checked with three of this page's.
    other = store.createSet("Night").id;
    for (const char* slug : {"owl", "lamp"}) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = other;
        arguments.slug = slug;
        arguments.title = slug;
        arguments.prompt = std::string("a ") + slug;
        arguments.by = "claude-code";
        const std::filesystem::path image = dir / "renders" / (std::string(slug) + ".png");
        drawRender(image, QColor(200, 200, 90), false);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{512, 512, true};
        arguments.created = Date(std::chrono::seconds(created++));
        store.addIcon(arguments);
    }
    return folder;
}

bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_grid_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    // Whatever shows the hostile title must not fetch what it names.
    QTcpServer listener;
    const bool listening = listener.listen(QHostAddress::LocalHost, 9);
    if (!listening) {
        std::printf("port 9 is not free here; connections are not watched\n");
    }

    test::TempDir dir;
    std::string set;
    std::string other;
    const auto folder = makeProject(dir.path(), set, other);
    test::WindowHarness harness(dir.path());
    ProjectStore store(folder);
    test::LiveRender first(store, "job-1", std::nullopt);
    test::LiveRender second(store, "job-2", std::nullopt);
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
    window->resize(1300, 820);
    if (!test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    project->show(app::Route::ofSet(set));
    app::IconGridPage* page = nullptr;
    app::GridHover* hover = nullptr;
    const bool shown = test::waitUntil([&] {
        page = window->findChild<app::IconGridPage*>();
        hover = window->findChild<app::GridHover*>();
        return page != nullptr && hover != nullptr && project->shownGhosts().size() == 2 && page->iconCount() == 7 &&
               page->width() > 0;
    });
    if (!shown) {
        std::fprintf(stderr, "the set's grid did not show its icons and renders (page %d, hover %d, renders %zu, "
                     "icons %d, width %g, route %d)\n", page != nullptr, hover != nullptr,
                     project->shownGhosts().size(), page ? page->iconCount() : -1, page ? page->width() : -1.0,
                     static_cast<int>(project->route().kind));
        return 1;
    }
    // A checked batch of five, three of them on this page. The project keeps only the checks of
    // icons the page shows once it reads its folder again (the running renders make it read
    // often), so the batch is checked again right before each step that shows its count.
    const std::set<std::string> five{set + "/moon", set + "/cloud", set + "/rain", other + "/owl", other + "/lamp"};
    project->setChecked(five);
    auto rowOf = [&](const std::string& slug) {
        const auto& cells = page->cells().cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].id == set + "/" + slug) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    auto windowPoint = [&](int row) {
        const QRectF thumb = page->thumbFrame(row);
        return hover->mapToScene(thumb.center()).toPoint();
    };
    // Let the thumbnails land, then rest the pointer on the star.
    test::pump(800);
    const int star = rowOf("star");
    QTest::mouseMove(window, windowPoint(star));
    QObject* tip = window->findChild<QObject*>(QStringLiteral("gridTip"));
    if (tip == nullptr) {
        std::fprintf(stderr, "the grid has no tooltip\n");
        return 1;
    }
    if (!test::waitUntil([&] { return hover->row() == star && tip->property("opened").toBool(); }, 5000)) {
        std::fprintf(stderr, "the pointer on the star hovers row %d, its tooltip %s\n", hover->row(),
                     tip->property("opened").toBool() ? "shows" : "does not show");
        return 1;
    }
    test::pump(300);
    int status = 0;
    if (!save(window->grabWindow(), output + "/library-grid.png")) {
        status = 1;
    }

    // A right click on empty grid space opens nothing: on a filler after the last icon when the
    // last row has one, and on the grid lines below the last row.
    QObject* menu = window->findChild<QObject*>(QStringLiteral("gridMenu"));
    if (menu == nullptr) {
        std::fprintf(stderr, "the grid has no menu\n");
        return 1;
    }
    std::vector<QPoint> empties;
    const auto& cells = page->cells().cells();
    const app::CellGeometry cell = page->metrics().cell;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].kind == app::GridCell::Kind::filler) {
            empties.push_back(hover->mapToScene(app::GridSpot::cell(static_cast<int>(i), page->columns(), cell).center()).toPoint());
        }
    }
    const int columns = std::max(1, page->columns());
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    const QPoint below = hover->mapToScene(QPointF(cell.width / 2, rows * cell.width + 24)).toPoint();
    if (below.y() >= window->height()) {
        std::fprintf(stderr, "no grid space shows below the last row (%d of %d)\n", below.y(), window->height());
        return 1;
    }
    empties.push_back(below);
    for (const QPoint& empty : empties) {
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, empty);
        test::pump(300);
        if (menu->property("opened").toBool() || menu->property("visible").toBool()) {
            std::fprintf(stderr, "a right click on empty grid space at %d,%d opened a menu\n", empty.x(), empty.y());
            status = 1;
            QMetaObject::invokeMethod(menu, "close");
            test::pump(300);
        }
    }
    // The same on a placeholder cell.
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, windowPoint(0));
    test::pump(300);
    if (menu->property("visible").toBool()) {
        std::fprintf(stderr, "a right click on a placeholder opened a menu\n");
        status = 1;
    }

    // A right click on an icon whose tooltip shows opens the batch menu at once: the open tooltip
    // does not take the click for itself.
    const int rain = rowOf("rain");
    QTest::mouseMove(window, windowPoint(rain));
    if (!test::waitUntil([&] { return hover->row() == rain && tip->property("opened").toBool(); }, 5000)) {
        std::fprintf(stderr, "the rain's tooltip did not show\n");
        status = 1;
    }
    project->setChecked(five);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, windowPoint(rain));
    if (!test::waitUntil([&] { return menu->property("opened").toBool(); }, 5000)) {
        std::fprintf(stderr, "a right click on an icon under its tooltip opened no menu\n");
        status = 1;
    } else if (page->menuIcon() != QString::fromStdString(page->iconAt(rain)->id)) {
        std::fprintf(stderr, "the menu opened for %s, not the rain\n", qPrintable(page->menuIcon()));
        status = 1;
    }
    if (!test::waitUntil([&] { return !tip->property("visible").toBool(); }, 5000)) {
        std::fprintf(stderr, "the tooltip stayed over the menu\n");
        status = 1;
    }
    // The batch menu counts all five checked icons, also the two this page does not show.
    {
        std::vector<std::string> titles;
        for (const auto& entry : page->menuContent()->entries()) {
            titles.push_back(entry.title.toStdString());
        }
        const std::vector<std::string> wanted = {"Duplicate 5 Icons", "Add 5 Icons to Favorites", "Archive 5 Icons"};
        if (titles.size() < 3 || !std::equal(wanted.begin(), wanted.end(), titles.begin())) {
            std::fprintf(stderr, "the batch menu reads %s\n", titles.empty() ? "nothing" : titles.front().c_str());
            status = 1;
        }
    }
    test::pump(300);
    if (!save(window->grabWindow(), output + "/library-grid-batch-menu.png")) {
        status = 1;
    }
    QMetaObject::invokeMethod(menu, "close");
    test::pump(300);

    // A drag of a checked icon: the preview under the pointer counts all five. The drag runs the
    // window system's own loop; the screen is grabbed while it runs, then the drag is called off.
    {
        const int cloud = rowOf("cloud");
        project->setChecked(five);
        const app::IconDragPreview::Batch batch = page->dragBatch(cloud);
        if (batch.count != 5 || batch.behind.size() != 2 || page->dragged(cloud).size() != 3) {
            std::fprintf(stderr, "the drag of a checked icon counts %d, stacks %zu and carries %zu\n", batch.count,
                         batch.behind.size(), page->dragged(cloud).size());
            status = 1;
        }
        const QPoint from = windowPoint(cloud);
        QCursor::setPos(window->mapToGlobal(from));
        QTest::mouseMove(window, from);
        test::pump(100);
        bool grabbed = false;
        QTimer during;
        during.setInterval(100);
        int waited = 0;
        QObject::connect(&during, &QTimer::timeout, [&] {
            // The pointer moves on as a user's would; the preview follows it.
            const QPoint at = window->mapToGlobal(from + QPoint(60, 40));
            QCursor::setPos(at);
            if (++waited < 6) {
                return;
            }
            during.stop();
            const QImage screen = window->screen()->grabWindow(0).toImage();
            const QRect around(at - QPoint(150, 150), QSize(300, 300));
            grabbed = save(screen.copy(around.intersected(screen.rect())), output + "/library-grid-drag.png");
            QDrag::cancel();
        });
        during.start();
        project->setChecked(five);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(window, from + QPoint(30, 20));
        if (!test::waitUntil([&] { return grabbed || !during.isActive(); }, 10000) || !grabbed) {
            std::fprintf(stderr, "no drag started from the checked icon\n");
            status = 1;
        }
        during.stop();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
        test::pump(300);
    }

    // Out of checking mode, a right click on the markup-titled icon opens its menu.
    project->setChecked(std::nullopt);
    const int odd = rowOf("odd");
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, windowPoint(odd));
    if (!test::waitUntil([&] { return menu->property("opened").toBool(); }, 5000)) {
        std::fprintf(stderr, "a right click on an icon opened no menu\n");
        status = 1;
    }
    test::pump(300);
    if (!save(window->grabWindow(), output + "/library-grid-menu.png")) {
        status = 1;
    }
    QMetaObject::invokeMethod(menu, "close");
    test::pump(300);

    // The tooltip of the markup-titled icon shows it as text.
    QTest::mouseMove(window, windowPoint(odd) + QPoint(3, 3));
    if (!test::waitUntil([&] { return tip->property("opened").toBool(); }, 5000)) {
        std::fprintf(stderr, "the icon's tooltip did not show\n");
        status = 1;
    } else if (tip->property("text").toString() != QString::fromUtf8(hostile)) {
        std::fprintf(stderr, "the tooltip reads %s\n", qPrintable(tip->property("text").toString()));
        status = 1;
    }
    test::pump(300);
    if (!save(window->grabWindow(), output + "/library-grid-tooltip.png")) {
        status = 1;
    }

    // The bottom row, cut by the window's lower edge: the tooltip names the icon under the
    // pointer and stands beside its cell, over it, inside the grid.
    {
        QQuickItem* view = window->findChild<QQuickItem*>(QStringLiteral("gridView"));
        const int last = static_cast<int>(page->cells().cells().size()) - 1;
        int bottom = -1;
        for (int row = last; row >= 0 && bottom < 0; --row) {
            if (page->iconAt(row)) {
                bottom = row;
            }
        }
        const double side = page->cellWidth();
        const QRectF cellRect = app::GridSpot::cell(bottom, page->columns(), page->metrics().cell);
        if (view != nullptr && bottom >= 0) {
            // The grid's lower edge two thirds down the last row.
            const double viewBottom = view->mapToScene(QPointF(0, view->height())).y();
            const double rowBottom = hover->mapToScene(QPointF(0, cellRect.bottom())).y();
            window->resize(window->width(), window->height() - static_cast<int>(viewBottom - rowBottom + side / 3));
            test::pump(500);
        }
        const QPoint at = hover->mapToScene(QPointF(cellRect.center().x(), cellRect.top() + side * 0.3)).toPoint();
        QTest::mouseMove(window, at);
        if (bottom < 0 || !test::waitUntil([&] { return hover->row() == bottom && tip->property("opened").toBool(); }, 5000)) {
            std::fprintf(stderr, "the bottom row's tooltip did not show\n");
            status = 1;
        } else {
            test::pump(300);
            // The pop-up's own item: the tooltip's plate.
            auto* content = tip->property("contentItem").value<QQuickItem*>();
            QQuickItem* plate = content ? content->parentItem() : nullptr;
            const QRectF tipFrame = plate ? plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height())) : QRectF();
            const QRectF cellFrame = QRectF(hover->mapToScene(cellRect.topLeft()), cellRect.size());
            const QString text = tip->property("text").toString();
            if (text != page->tooltip(bottom)) {
                std::fprintf(stderr, "the bottom row's tooltip reads %s over %s\n", qPrintable(text),
                             qPrintable(page->tooltip(bottom)));
                status = 1;
            }
            if (tipFrame.isEmpty() || std::abs(tipFrame.center().x() - cellFrame.center().x()) > 2 ||
                tipFrame.bottom() > cellFrame.top() + 1 || tipFrame.top() < cellFrame.top() - 80) {
                std::fprintf(stderr, "the bottom row's tooltip stands at %g,%g %gx%g, its cell at %g,%g\n", tipFrame.x(),
                             tipFrame.y(), tipFrame.width(), tipFrame.height(), cellFrame.x(), cellFrame.y());
                status = 1;
            }
            if (!save(window->grabWindow(), output + "/library-grid-tooltip-bottom.png")) {
                status = 1;
            }
        }
    }
    // The keys move a selection the grid draws: Right twice and Down from nothing selected ring
    // the icon below the third; Enter opens the icon the ring is on.
    QTest::mouseMove(window, QPoint(window->width() - 20, window->height() - 20));
    window->requestActivate();
    window->contentItem()->forceActiveFocus();
    test::pump(300);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Down);
    QQuickItem* ring = test::findItem(window, "selectionRing");
    const int selected = page->selectedRow();
    const int expected = page->lead() + 1 + page->columns();
    if (selected != expected) {
        std::fprintf(stderr, "the keys selected row %d, not %d\n", selected, expected);
        status = 1;
    } else if (ring == nullptr || !ring->isVisible()) {
        std::fprintf(stderr, "no ring marks the selected icon\n");
        status = 1;
    } else {
        const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        const QRectF thumb = hover->mapRectToScene(page->thumbFrame(selected));
        if (!thumb.contains(drawn.center()) || drawn.width() > thumb.width() || drawn.width() < thumb.width() * 0.7) {
            std::fprintf(stderr, "the ring is drawn at %g,%g %gx%g, not around the thumbnail at %g,%g %gx%g\n",
                         drawn.x(), drawn.y(), drawn.width(), drawn.height(), thumb.x(), thumb.y(), thumb.width(),
                         thumb.height());
            status = 1;
        }
    }
    test::pump(400);
    if (!save(window->grabWindow(), output + "/library-grid-selection.png")) {
        status = 1;
    }
    const std::optional<std::string> chosen = project->selection();
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil([&] {
            return chosen && project->route().kind == app::Route::Kind::icon &&
                   project->route().set + "/" + project->route().slug == *chosen;
        }, 5000)) {
        std::fprintf(stderr, "Enter did not open the ringed icon\n");
        status = 1;
    }
    if (listening && (listener.hasPendingConnections() || listener.waitForNewConnection(200))) {
        std::fprintf(stderr, "something connected to the address in the title\n");
        status = 1;
    }
    return status;
}
