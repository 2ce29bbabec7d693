// Opens a project in the real main window on a real X server and drives the library pages as a
// user would: the Arrange button opens the panel, a filter chip is turned on (the panel and the
// filtered library are grabbed), Escape closes the panel and the page says how many icons the
// filter lets through beside the button (filter-note.png); on the archive page Ctrl+Delete asks
// about the selected archived icon (the dialog is grabbed), Escape and Cancel delete nothing,
// Delete removes its folder; hiding the sidebar moves the archived sets' chips clear of the
// window buttons. Grabs land in the folder named on the command line: arrange-panel.png,
// archive-delete.png and archive-sidebar-hidden.png. Fails when a step does not do what it
// should, or when anything connects to the address a hostile set title names.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Library/ArchivePage.hpp"
#include "app/Library/ArrangeControls.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;

const char* const hostile = "<b>x</b><img src=\"http://127.0.0.1:9/x\">";

void drawRender(const std::filesystem::path& path, QColor colour) {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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

struct Made {
    std::string set;
    const char* slug;
    const char* title;
    const char* model;
    QColor colour;
};

std::filesystem::path makeProject(const std::filesystem::path& dir, std::string& live, std::string& old) {
    const std::filesystem::path folder = dir / "Weather";
    std::filesystem::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    live = store.readSets().front().id;
    old = store.createSet("Old weather with a title long enough to be cut").id;
    const std::string spare = store.createSet(hostile).id;
    const std::vector<Made> icons = {
        {live, "sun", "Sun", "provider/model-2", QColor(240, 170, 40)},
        {live, "moon", "Moon", "a/img-1", QColor(120, 130, 200)},
        {live, "star", "Star", "b/img-1", QColor(230, 90, 120)},
        {live, "cloud", "Cloud", "provider/model-10", QColor(90, 170, 220)},
        {live, "sunrise-2", "Sunrise", "a/img-1", QColor(240, 120, 60)},
        {live, "dusk", "Dusk", "a/img-1", QColor(150, 90, 170)},
        {old, "rain", "Rain", "b/img-1", QColor(60, 120, 200)},
        {old, "hail", "Hail", "b/img-1", QColor(200, 200, 220)},
    };
    std::int64_t created = 1'700'000'000;
    for (const auto& made : icons) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = made.set;
        arguments.slug = made.slug;
        arguments.title = made.title;
        arguments.prompt = std::string("a ") + made.slug;
        arguments.by = "claude-code";
        arguments.generator = GeneratorInfo{"korvanta", made.model};
        const std::filesystem::path image = dir / "renders" / (std::string(made.slug) + ".png");
        drawRender(image, made.colour);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{512, 512, true};
        arguments.created = Date(std::chrono::seconds(created++));
        store.addIcon(arguments);
    }
    store.setArchived(live, "sunrise-2", true);
    store.setArchived(live, "dusk", true);
    store.setSetArchived(old, true);
    store.setSetArchived(spare, true);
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

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_pages_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    qputenv("KORVANTA_REDUCE_MOTION", "1");
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    QTcpServer listener;
    const bool listening = listener.listen(QHostAddress::LocalHost, 9);
    if (!listening) {
        std::printf("port 9 is not free here; connections are not watched\n");
    }

    test::TempDir dir;
    std::string live, old;
    const auto folder = makeProject(dir.path(), live, old);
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
    project->show(app::Route::library());
    int status = 0;
    auto check = [&](bool ok) {
        if (!ok) {
            status = 1;
        }
        return ok;
    };

    // The library page with its grid and the closed Arrange button.
    app::ArrangeControls* arrange = nullptr;
    QQuickItem* button = nullptr;
    if (!test::waitUntil([&] {
            arrange = window->findChild<app::ArrangeControls*>();
            button = test::findItem(window, "arrangeButton");
            return arrange != nullptr && arrange->shown() && button != nullptr && test::showing(button);
        })) {
        std::fprintf(stderr, "the library page shows no Arrange button\n");
        return 1;
    }
    test::pump(600);
    test::clickItem(window, button);
    QQuickItem* panel = nullptr;
    if (!test::waitUntil([&] {
            panel = test::findItem(window, "arrangePanel");
            return arrange->isOpen() && panel != nullptr && panel->width() >= 339;
        }, 5000)) {
        std::fprintf(stderr, "the Arrange button opened no panel\n");
        return 1;
    }
    // Turn on the first "img-1" model chip: the filter hides every other icon.
    QQuickItem* chip = nullptr;
    for (QQuickItem* candidate : test::findItems(window->contentItem(), QStringLiteral("filterChip"))) {
        if (candidate->property("text").toString() == QStringLiteral("img-1")) {
            chip = candidate;
            break;
        }
    }
    if (chip == nullptr) {
        std::fprintf(stderr, "the panel offers no img-1 chip\n");
        return 1;
    }
    test::clickItem(window, chip);
    check(test::waitUntil([&] { return arrange->filterActive(); }, 5000) || fail("the chip set no filter"));
    check(project->shownIcons().size() == 1 || fail("the filter does not show the one icon of its model"));
    // Move the pointer off the chip so the grab shows no tooltip over the panel.
    QTest::mouseMove(window, QPoint(400, 300));
    test::pump(800);
    check(save(window->grabWindow(), output + "/arrange-panel.png"));

    // Escape closes the panel like its close button; the dot stays on the button.
    QTest::keyClick(window, Qt::Key_Escape);
    check(test::waitUntil([&] { return !arrange->isOpen(); }, 5000) || fail("Escape left the panel open"));
    check(test::waitUntil([&] { return !panel->isVisible(); }, 5000) || fail("the closed panel still shows"));
    check(test::showing(test::findItem(window, "filterDot")) || fail("no dot on the button while filtering"));
    // Beside the button the page says how many of its icons the filter lets through.
    check(test::waitUntil([&] { return test::showing(test::findItem(window, "filterNote")); }, 5000) ||
          fail("no word beside the button that the filter hides icons"));
    test::pump(300);
    check(save(window->grabWindow(), output + "/filter-note.png"));
    project->setFilter(IconFilter{});

    // The archive page: the sets' chips and the archived icons.
    project->show(app::Route::archived());
    app::ArchivePage* archive = nullptr;
    if (!test::waitUntil([&] {
            archive = window->findChild<app::ArchivePage*>();
            return archive != nullptr && archive->sets().count() == 2 && project->shownIcons().size() == 4;
        })) {
        std::fprintf(stderr, "the archive page did not show its sets and icons\n");
        return 1;
    }
    test::pump(600);
    // Ctrl+Delete asks about the selected archived icon.
    project->setSelection(live + "/sunrise-2");
    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier);
    auto dialogShows = [&] {
        QQuickItem* confirm = test::findItem(window, "confirmButton");
        return archive->askingIcons() && confirm != nullptr && test::showing(confirm);
    };
    if (!test::waitUntil(dialogShows, 5000)) {
        std::fprintf(stderr, "Ctrl+Delete asked nothing\n");
        return 1;
    }
    check(archive->iconsTitle() == QStringLiteral("Delete \"Sunrise\"?") || fail("the dialog's title is wrong"));
    test::pump(600);
    check(save(window->grabWindow(), output + "/archive-delete.png"));
    auto iconFolder = [&](const char* slug) { return project->store().iconFolder(live, slug); };

    // Escape: nothing pending, nothing deleted.
    QTest::keyClick(window, Qt::Key_Escape);
    check(test::waitUntil([&] { return !archive->askingIcons(); }, 5000) || fail("Escape left the question"));
    check(project->iconCommands().pendingDelete().empty() || fail("Escape left icons pending"));
    // Cancel: the same.
    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier);
    if (test::waitUntil(dialogShows, 5000)) {
        test::clickItem(window, test::findItem(window, "cancelButton"));
        check(test::waitUntil([&] { return !archive->askingIcons(); }, 5000) || fail("Cancel left the question"));
    } else {
        check(fail("the second Ctrl+Delete asked nothing"));
    }
    test::pump(200);
    check(std::filesystem::exists(iconFolder("sunrise-2")) || fail("a dismissed question deleted the icon"));
    // Delete: the folder leaves through the store.
    QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier);
    if (test::waitUntil(dialogShows, 5000)) {
        test::clickItem(window, test::findItem(window, "confirmButton"));
        check(test::waitUntil([&] { return !std::filesystem::exists(iconFolder("sunrise-2")); }, 10000) ||
              fail("Delete left the icon's folder"));
    } else {
        check(fail("the third Ctrl+Delete asked nothing"));
    }
    check(std::filesystem::exists(iconFolder("dusk")) || fail("Delete took another icon"));

    // The chips' row moves clear of the window buttons while the sidebar hides.
    QQuickItem* chips = test::findItem(window, "archivedSets");
    if (chips == nullptr) {
        std::fprintf(stderr, "the archive page shows no sets row\n");
        return 1;
    }
    check(chips->x() == 16 || fail("the sets row does not start 16 in"));
    project->setSidebarHidden(true);
    // Right of the sidebar toggle, which stands clear of the buttons the desktop puts on the left.
    const double leading = app::WindowControls::instance()->leadingInset();
    const double movedTo = (leading > 0 ? leading : 16) + 36;
    check(test::waitUntil([&] { return chips->x() == movedTo; }, 5000) ||
          fail(("the sets row did not move to " + std::to_string(movedTo)).c_str()));
    test::pump(600);
    check(save(window->grabWindow(), output + "/archive-sidebar-hidden.png"));

    if (listening && (listener.hasPendingConnections() || listener.waitForNewConnection(200))) {
        std::fprintf(stderr, "something connected to the address in the title\n");
        status = 1;
    }
    return status;
}
