// Drags in and out of the real main window on a real X server, as a user makes them: an icon
// dragged from the grid onto the composer, a PNG and a folder dragged from another application
// (a second process of this program) onto the composer, a folder onto the grid, and icons dragged
// out of the grid into another application (a second process again), which must receive the
// files: three checked icons arrive as three files named after them, each with its image. Every drag goes through the window system's drag and drop (XDND), with synthesised
// pointer moves; grabs of the window and of the screen land in the folder named on the command
// line: drop-icon.png, drop-file.png and drag-out.png. Fails when a drop does not land where it
// should or the other application receives nothing.
//
// Second-process modes:
//     library_drops_grab --drop-target X Y    a window at X,Y that takes any drop, prints "ready",
//                                            "moved" for each position it is told of, then
//                                            "dropped" and what the drop carried (the files' names
//                                            and the bytes read from each), and shows it
//     library_drops_grab --drag PATH X Y      drags PATH (a file or folder, as a URI list) from a
//                                            window of its own to the screen point X,Y and drops
//                                            it there; prints "dropped" and the action taken, and
//                                            keeps serving the drop's data until its standard
//                                            input ends
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <QBackingStore>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/UserFolders.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Composer/ComposerToken.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Library/GridHover.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/MenuEntry.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString iconType() { return QString::fromLatin1(app::IconDragItems::mimeType.data(), app::IconDragItems::mimeType.size()); }

// The other application's window that takes drops: it tells what each drop carried, on its
// standard output and on its face.
class DropTarget : public QRasterWindow {
protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            say(QStringLiteral("moved"));
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QMimeData* mime = drop->mimeData();
            QStringList urls;
            for (const QUrl& url : mime->urls()) {
                urls << url.toString();
            }
            lines_ = {QStringLiteral("Dropped here:")};
            lines_ << urls;
            lines_ << QStringLiteral("icons: ") + QString::fromUtf8(mime->data(iconType()));
            say(QStringLiteral("dropped urls=") + urls.join(QLatin1Char(' ')));
            // What an application that keeps the files finds in them: each file's name and size.
            QStringList files;
            for (const QUrl& url : mime->urls()) {
                QFile file(url.toLocalFile());
                const qint64 size = file.open(QIODevice::ReadOnly) ? file.readAll().size() : -1;
                files << url.fileName() + QLatin1Char(':') + QString::number(size);
            }
            say(QStringLiteral("dropped files=") + files.join(QLatin1Char('|')));
            say(QStringLiteral("dropped text=") + mime->text().simplified());
            say(QStringLiteral("dropped icons=") + QString::fromUtf8(mime->data(iconType())).simplified());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            update();
            // Shown a while for the grab, then gone.
            QTimer::singleShot(3000, qApp, &QCoreApplication::quit);
            return true;
        }
        default:
            return QRasterWindow::event(event);
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(236, 236, 230));
        painter.setPen(Qt::black);
        QRect line(10, 10, width() - 20, 18);
        const QStringList shown = lines_.isEmpty() ? QStringList{QStringLiteral("Drop files here")} : lines_;
        for (const QString& text : shown) {
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                             QFontMetrics(painter.font()).elidedText(text, Qt::ElideLeft, line.width()));
            line.translate(0, 22);
        }
    }

private:
    QStringList lines_;
};

int dropTarget(int x, int y) {
    DropTarget window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(x, y, 260, 300);
    window.show();
    if (!test::waitUntil([&] { return window.isExposed(); })) {
        std::fprintf(stderr, "drop target: its window did not show\n");
        return 1;
    }
    say(QStringLiteral("ready"));
    return QGuiApplication::exec();
}

// Drives a drag started by `start` from `source` to the screen point `to`: the pointer moves
// over the target until the target accepts (the drag's action becomes a copy), then lets go.
// Runs inside the drag's own event loop; `start` returns at the drop.
void dragTo(QWindow* source, QPoint to, const std::function<QDrag*()>& drag, const std::function<void()>& start) {
    auto* script = new QTimer;
    auto steps = std::make_shared<int>(0);
    auto accepted = std::make_shared<bool>(false);
    auto watched = std::make_shared<QMetaObject::Connection>();
    QObject::connect(script, &QTimer::timeout, [=] {
        QDrag* current = drag();
        if (current != nullptr && !*watched) {
            *watched = QObject::connect(current, &QDrag::actionChanged, [accepted](Qt::DropAction action) {
                *accepted = action == Qt::CopyAction;
            });
        }
        const QPoint local = source->mapFromGlobal(to) + QPoint(*steps % 2, 0);
        if (*accepted || ++*steps > 300) {
            script->stop();
            QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, local);
            QObject::disconnect(*watched);
            script->deleteLater();
            return;
        }
        QTest::mouseMove(source, local);
    });
    script->start(30);
    start();
}

int dragOut(const QString& path, int x, int y) {
    QRasterWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(1120, 480, 120, 120);
    window.show();
    if (!test::waitUntil([&] { return window.isExposed(); })) {
        std::fprintf(stderr, "drag source: its window did not show\n");
        return 1;
    }
    QPointer<QDrag> made;
    Qt::DropAction action = Qt::IgnoreAction;
    dragTo(&window, QPoint(x, y), [&] { return made.data(); }, [&] {
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        made = new QDrag(&window);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        made->setMimeData(mime);
        action = made->exec(Qt::CopyAction);
    });
    say(QStringLiteral("dropped action=%1").arg(action == Qt::CopyAction ? "copy" : "none"));
    // The drag is over here as soon as the drop was sent; the target asks for the drop's data
    // after that, from this process: it stays until the one that started it has what it needs
    // and closes its standard input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QGuiApplication::exec();
    return 0;
}

// A render: a rounded square in its colour with a disc on it, transparent around it.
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

std::filesystem::path makeProject(const std::filesystem::path& dir, std::string& set) {
    const std::filesystem::path folder = dir / "Weather";
    std::filesystem::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    set = store.readSets().front().id;
    struct Made {
        const char* slug;
        const char* title;
        QColor colour;
    };
    const std::vector<Made> icons = {{"sun", "Sun", QColor(240, 170, 40)},
                                     {"moon", "Moon", QColor(120, 130, 200)},
                                     {"cloud", "Cloud", QColor(90, 170, 220)},
                                     {"rain", "Rain", QColor(60, 120, 200)}};
    std::int64_t created = 1'700'000'000;
    for (const auto& made : icons) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = made.slug;
        arguments.title = made.title;
        arguments.prompt = std::string("a ") + made.slug;
        arguments.by = "claude-code";
        const std::filesystem::path image = dir / "renders" / (std::string(made.slug) + ".png");
        drawRender(image, made.colour);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{512, 512, true};
        arguments.created = Date(std::chrono::seconds(created++));
        store.addIcon(arguments);
    }
    return folder;
}

// Every file a drag out of this process has made for other applications so far: the copies in
// its "korvanta-drag-…" folders of the scratch space.
std::set<std::string> dragCopies() {
    std::set<std::string> found;
    std::error_code error;
    const std::filesystem::path scratch = UserFolders::scratchFolder(currentEnvironment());
    for (const auto& folder : std::filesystem::directory_iterator(scratch, error)) {
        if (folder.path().filename().string().rfind("korvanta-drag-", 0) != 0) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
            found.insert(file.path().string());
        }
    }
    return found;
}

bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
        return false;
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// A second process of this program; its standard output gathered as it comes.
class Helper {
public:
    explicit Helper(const QStringList& arguments) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += QString::fromUtf8(process_.readAllStandardOutput()); });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The window programs share one executable: its first argument names this one.
        process_.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("library_drops_grab")} + arguments);
    }
    ~Helper() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool says(const QString& text, int milliseconds = 20000) {
        return test::waitUntil([&] { return out_.contains(text); }, milliseconds);
    }
    // The rest of the line after `start`, once it came.
    QString line(const QString& start) const {
        for (const QString& line : out_.split(QLatin1Char('\n'))) {
            if (line.startsWith(start)) {
                return line.mid(start.size());
            }
        }
        return {};
    }
    bool ended() { return test::waitUntil([&] { return process_.state() == QProcess::NotRunning; }); }
    // Tells a drag's source that its drop was seen through (its standard input ends), then waits
    // for it to end.
    bool finish() {
        process_.closeWriteChannel();
        return ended();
    }
    // What the process said and how it ended, for a failure's message.
    std::string told() const {
        std::string text = "the other application said \"" + out_.simplified().toStdString() + "\"";
        if (process_.state() != QProcess::NotRunning) {
            return text + " and still runs";
        }
        if (process_.exitStatus() == QProcess::CrashExit || process_.error() == QProcess::FailedToStart) {
            return text + " and crashed or did not start (" + process_.errorString().toStdString() + ")";
        }
        return text + " and ended with status " + std::to_string(process_.exitCode());
    }

private:
    QProcess process_;
    QString out_;
};

// The drags and drops that reached a window, for a failure's message.
class DropsSeen : public QObject {
public:
    explicit DropsSeen(QWindow* window) { window->installEventFilter(this); }
    void clear() { entered = moved = left = dropped = 0; }
    std::string text() const {
        return "the window saw " + std::to_string(entered) + " drag entries, " + std::to_string(moved) + " moves, " +
               std::to_string(left) + " leaves and " + std::to_string(dropped) + " drops";
    }
    int entered = 0;
    int moved = 0;
    int left = 0;
    int dropped = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter: ++entered; break;
        case QEvent::DragMove: ++moved; break;
        case QEvent::DragLeave: ++left; break;
        case QEvent::Drop: ++dropped; break;
        default: break;
        }
        return false;
    }
};

std::vector<std::string> pills(app::AgentSession* chat) {
    std::vector<std::string> keys;
    if (chat != nullptr) {
        for (const auto& token : chat->draft().tokens()) {
            keys.push_back(token->attachmentKey());
        }
    }
    return keys;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--drop-target")) {
        return dropTarget(arguments[2].toInt(), arguments[3].toInt());
    }
    if (arguments.size() == 5 && arguments[1] == QLatin1String("--drag")) {
        return dragOut(arguments[2], arguments[3].toInt(), arguments[4].toInt());
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_drops_grab OUTPUT_FOLDER --agent mock\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    std::string set;
    const auto folder = makeProject(dir.path(), set);
    test::WindowHarness harness(dir.path());
    harness.model().open(folder);
    app::ProjectModel* project = harness.model().project();
    if (project == nullptr) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    project->setChatPaneOpen(true);
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->setPosition(0, 0);
    window->resize(1100, 820);
    if (!test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    project->show(app::Route::ofSet(set));
    app::IconGridPage* page = nullptr;
    app::GridHover* hover = nullptr;
    auto* column = window->findChild<app::ChatColumn*>();
    const auto chat = [&] { return column ? qobject_cast<app::AgentSession*>(column->current()) : nullptr; };
    QQuickItem* composer = nullptr;
    QObject* controller = nullptr;
    const bool shown = test::waitUntil([&] {
        page = window->findChild<app::IconGridPage*>();
        hover = window->findChild<app::GridHover*>();
        composer = window->findChild<QQuickItem*>(QStringLiteral("composerMargin"));
        controller = composer ? composer->property("controller").value<QObject*>() : nullptr;
        return page != nullptr && hover != nullptr && page->iconCount() == 4 && chat() != nullptr &&
               controller != nullptr && controller->property("editable").toBool() && composer->isVisible();
    });
    if (!shown) {
        std::fprintf(stderr, "the grid and the set's composer did not show\n");
        return 1;
    }
    test::pump(800);
    int status = 0;
    const auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        status = 1;
    };
    DropsSeen seen(window);
    // Each drop of image files starts a load of the images; their pills come when it ends.
    app::AgentSession* session = chat();
    int loadsStarted = 0;
    int loadsEnded = 0;
    int loading = session->loadingImages();
    QObject::connect(session, &app::AgentSession::loadingImagesChanged, [&] {
        const int now = session->loadingImages();
        (now > loading ? loadsStarted : loadsEnded) += 1;
        loading = now;
    });
    const auto draftText = [&] {
        std::string text;
        for (const std::string& pill : pills(chat())) {
            text += (text.empty() ? "" : ", ") + pill;
        }
        return "the draft holds [" + text + "]";
    };
    auto rowOf = [&](const std::string& slug) {
        const auto& cells = page->cells().cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].id == set + "/" + slug) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    auto cellPoint = [&](const std::string& slug) { return hover->mapToScene(page->thumbFrame(rowOf(slug)).center()).toPoint(); };
    const QPoint composerPoint = composer->mapToScene(QPointF(composer->width() / 2, composer->height() / 2)).toPoint();
    // The newest drag out of the grid (Qt lets each go once its drop is over).
    auto gridDrag = [&]() -> QDrag* {
        const auto drags = hover->findChildren<QDrag*>();
        return drags.isEmpty() ? nullptr : drags.last();
    };
    // A drag out of a cell: a press, a move past the drag distance, then the drag's own loop.
    auto dragCell = [&](const std::string& slug, QPoint to) {
        const QPoint from = cellPoint(slug);
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        dragTo(window, window->mapToGlobal(to), gridDrag, [&] {
            QTest::mouseMove(window, from + QPoint(20, 20));
            test::pump(200);
        });
        test::pump(300);
    };

    // 1. An icon from the grid onto the composer becomes an icon pill, and no file is made for it:
    // the window's own drop areas take the references alone.
    const std::set<std::string> copiesBefore = dragCopies();
    dragCell("sun", composerPoint);
    if (!test::waitUntil([&] { return pills(chat()) == std::vector<std::string>{"icon " + set + "/sun"}; })) {
        fail("the icon dragged onto the composer is not in its draft: " + draftText() + "; " + seen.text());
    }
    if (project->route().kind != app::Route::Kind::set) {
        fail("the icon drop opened something");
    }
    if (dragCopies() != copiesBefore) {
        fail("the drag onto the composer made copies of the icon's image");
    }
    test::pump(400);
    if (!save(window->grabWindow(), output + "/drop-icon.png")) {
        status = 1;
    }

    // 2. A PNG from another application onto the composer becomes an image pill; a folder dropped
    // there is the composer's, which takes no folder: nothing opens.
    // A picture another application holds (the store took the renders the project was made from).
    const std::filesystem::path png = dir.path() / "elsewhere" / "mood.png";
    drawRender(png, QColor(200, 120, 160));
    const QPoint composerOnScreen = window->mapToGlobal(composerPoint);
    seen.clear();
    {
        Helper drag({QStringLiteral("--drag"), QString::fromStdString(png.string()),
                     QString::number(composerOnScreen.x()), QString::number(composerOnScreen.y())});
        if (!drag.says(QStringLiteral("dropped action="), 60000)) {
            fail("the other application's drag did not end: " + drag.told());
        }
        // The drop's image load ends before its pill shows.
        const bool pill = test::waitUntil(
            [&] { return pills(chat()).size() == 2 && pills(chat())[1].starts_with("image "); }, 60000);
        if (!pill) {
            fail("the PNG dropped on the composer is not an image pill: " + drag.told() + "; " + seen.text() + "; " +
                 std::to_string(loadsStarted) + " image loads started, " + std::to_string(loadsEnded) + " ended; " +
                 draftText());
        } else if (drag.line(QStringLiteral("dropped action=")) != QLatin1String("copy")) {
            fail("the other application was not told the drop was taken: " + drag.told());
        }
        if (!drag.finish()) {
            fail("the other application did not end after its drop: " + drag.told());
        }
    }
    test::pump(400);
    if (!save(window->grabWindow(), output + "/drop-file.png")) {
        status = 1;
    }
    const std::filesystem::path other = harness.makeProject("Moonlight", {"crater"});
    seen.clear();
    {
        Helper drag({QStringLiteral("--drag"), QString::fromStdString(other.string()),
                     QString::number(composerOnScreen.x()), QString::number(composerOnScreen.y())});
        if (!drag.says(QStringLiteral("dropped action="), 60000)) {
            fail("the other application's drag of a folder did not end: " + drag.told());
        }
        test::pump(300);
        if (!drag.finish()) {
            fail("the other application did not end after its drop: " + drag.told());
        }
        if (window->title() != QLatin1String("Weather")) {
            fail("a folder dropped on the composer opened it");
            return status;
        }
    }

    // 3. Three icons checked as a user checks them (Select in one's menu, then clicks on two
    // more) and dragged out of the grid into another application arrive there as three files,
    // named after their icons, each with its icon's image.
    QObject* menu = window->findChild<QObject*>(QStringLiteral("gridMenu"));
    const auto chooseInMenu = [&](const std::string& slug, const QString& title) {
        QTest::mouseMove(window, cellPoint(slug));
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, cellPoint(slug));
        QQuickItem* entry = nullptr;
        if (!test::waitUntil([&] {
                entry = test::menuEntry(menu, title);
                return menu->property("opened").toBool() && entry != nullptr;
            }, 5000)) {
            fail("the menu of " + slug + " shows no " + title.toStdString());
            return;
        }
        test::pump(200);
        test::clickItem(window, entry);
        test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000);
    };
    chooseInMenu("sun", QStringLiteral("Select"));
    for (const char* slug : {"moon", "cloud"}) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, cellPoint(slug));
        test::pump(200);
    }
    const std::set<std::string> three = {set + "/sun", set + "/moon", set + "/cloud"};
    if (project->checked() != three) {
        fail("the clicks did not check Sun, Moon and Cloud");
    }
    const QPoint targetAt(1120, 100);
    {
        Helper target({QStringLiteral("--drop-target"), QString::number(targetAt.x()), QString::number(targetAt.y())});
        if (!target.says(QStringLiteral("ready"), 60000)) {
            fail("the drop target did not show: " + target.told());
        } else {
            dragCell("cloud", window->mapFromGlobal(targetAt + QPoint(130, 150)));
            if (!target.says(QStringLiteral("dropped files="), 60000)) {
                fail("the other application got no drop: " + target.told());
            } else {
                // Grid order, newest first; each file as big as its icon's image.
                QStringList wanted;
                for (const auto& [slug, name] : std::vector<std::pair<std::string, QString>>{
                         {"cloud", "Cloud.png"}, {"moon", "Moon.png"}, {"sun", "Sun.png"}}) {
                    wanted << name + QLatin1Char(':') +
                                  QString::number(std::filesystem::file_size(project->icon(set, slug)->imageURL));
                }
                const QString files = target.line(QStringLiteral("dropped files="));
                if (files != wanted.join(QLatin1Char('|'))) {
                    fail("the other application got the files [" + files.toStdString() + "], not [" +
                         wanted.join(QLatin1Char('|')).toStdString() + "]");
                }
                // The files hold the icons' images byte for byte.
                const QStringList urls = target.line(QStringLiteral("dropped urls=")).split(QLatin1Char(' '));
                const char* const order[] = {"cloud", "moon", "sun"};
                for (int i = 0; i < urls.size() && i < 3; ++i) {
                    if (test::readFile(QUrl(urls[i]).toLocalFile().toStdString()) !=
                        test::readFile(project->icon(set, order[i])->imageURL)) {
                        fail("the file " + urls[i].toStdString() + " does not hold the image of " + order[i]);
                    }
                }
                const QString icons = target.line(QStringLiteral("dropped icons="));
                if (!icons.contains(QStringLiteral("sun")) || !icons.contains(QStringLiteral("moon")) ||
                    !icons.contains(QStringLiteral("cloud"))) {
                    fail("the drop carried the icon references [" + icons.toStdString() + "]");
                }
                test::pump(500);
                if (!save(window->screen()->grabWindow(0).toImage(), output + "/drag-out.png")) {
                    status = 1;
                }
            }
        }
        if (!target.ended()) {
            fail("the drop target did not end: " + target.told());
        }
    }
    chooseInMenu("rain", QStringLiteral("Stop Selecting"));
    if (project->checked()) {
        fail("Stop Selecting left the grid checking");
    }

    // 3b. Two hundred icons, checked with Select All and dragged onto the composer: they become
    // pills (as many as the draft has room for), and not one image is copied (a copy is made only
    // for a drop outside the window).
    {
        ProjectStore writer(folder);
        QImage plate(64, 64, QImage::Format_ARGB32_Premultiplied);
        plate.fill(QColor(180, 120, 60));
        std::int64_t created = 1'800'000'000;
        for (int i = 0; i < 196; ++i) {
            // The store takes each render it is given.
            const std::filesystem::path render = dir.path() / "renders" / ("plate-" + std::to_string(i) + ".png");
            plate.save(QString::fromStdString(render.string()));
            ProjectStore::AddIconArguments arguments;
            arguments.set = set;
            arguments.slug = "batch-" + std::to_string(i);
            arguments.title = "Batch " + std::to_string(i);
            arguments.prompt = "a plate";
            arguments.by = "claude-code";
            arguments.image = render;
            arguments.imageInfo = ImageInfo{64, 64, true};
            arguments.created = Date(std::chrono::seconds(created++));
            writer.addIcon(arguments);
        }
    }
    if (!test::waitUntil([&] { return page->iconCount() == 200; }, 60000)) {
        fail("the grid did not show the 200 icons (" + std::to_string(page->iconCount()) + ")");
    } else {
        test::pump(600);
        const std::string first = page->cells().cells().front().id.substr(set.size() + 1);
        chooseInMenu(first, QStringLiteral("Select"));
        chooseInMenu(first, QStringLiteral("Select All"));
        if (!project->checked() || project->checked()->size() != 200) {
            fail("Select All did not check the 200 icons");
        }
        const std::size_t pillsBefore = pills(chat()).size();
        const std::set<std::string> copiesNow = dragCopies();
        dragCell(first, composerPoint);
        // The draft takes as many as it has room for and notes the rest.
        if (!test::waitUntil([&] { return pills(chat()).size() > pillsBefore; }, 30000)) {
            fail("none of the 200 icons dragged onto the composer came into its draft");
        }
        test::pump(300);
        if (dragCopies() != copiesNow) {
            fail("the drag of 200 icons onto the composer made " +
                 std::to_string(dragCopies().size() - copiesNow.size()) + " copies of their images");
        }
        chooseInMenu(first, QStringLiteral("Stop Selecting"));
    }

    // 4. A folder dropped on the grid opens.
    {
        seen.clear();
        const QPoint gridOnScreen = window->mapToGlobal(cellPoint(page->cells().cells().front().id.substr(set.size() + 1)));
        Helper drag({QStringLiteral("--drag"), QString::fromStdString(other.string()),
                     QString::number(gridOnScreen.x()), QString::number(gridOnScreen.y())});
        if (!drag.says(QStringLiteral("dropped action="), 60000)) {
            fail("the other application's drag onto the grid did not end: " + drag.told());
        }
        if (!test::waitUntil([&] { return window->title() == QLatin1String("Moonlight"); }, 60000)) {
            fail("a folder dropped on the grid did not open: the window's title is \"" +
                 window->title().toStdString() + "\"; " + drag.told() + "; " + seen.text());
        }
        if (!drag.finish()) {
            fail("the other application did not end after its drop onto the grid: " + drag.told());
        }
    }
    return status;
}
