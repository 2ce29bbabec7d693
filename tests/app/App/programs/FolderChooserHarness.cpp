// The folder chooser in the real main window on a real X server, driven with synthesised keys
// and clicks: the path field (typed and pasted, Ctrl+L), hidden folders (Ctrl+H), New Folder,
// the places, a folder whose name is not UTF-8 opened as itself, a folder of 50,000 folders
// listed while the window goes on handling events, and Tab staying inside the chooser. Grabs go
// to KORVANTA_GRAB_FOLDER for review.
#include <filesystem>
#include <functional>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/FolderBrowser.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Base/LocalFileUrl.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

QString outputFolder;

const std::string bad = "bad-\xff\xfe";
const std::string twin = "bad-\xef\xbf\xbd\xef\xbf\xbd"; // the same name read as UTF-8

class FolderChooserOnX : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"Projects/gitproj/src", "Projects/gitproj/assets", "Projects/Empty", "Documents",
                                   ".config/tool", ".cache"}) {
            fs::create_directories(home() / folder);
        }
        fs::create_directories(home() / "Odd" / bad);
        fs::create_directories(home() / "Odd" / twin);
        test::writeFile(home() / "notes.txt", "a file");
        harness = std::make_unique<test::WindowHarness>(dir / "run");
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
    }
    void TearDown() override { harness.reset(); }

    fs::path home() const { return dir / "home"; }
    QQuickItem* item(const char* name) const { return test::findItem(window, name); }
    FolderBrowser* browser() const { return window->findChild<FolderBrowser*>(QStringLiteral("folderBrowser")); }
    fs::path shown() const { return browser() ? browser()->folderPath() : fs::path(); }
    QQuickItem* focus() const { return window->activeFocusItem(); }
    // The list of folders has the keyboard (itself, or its chosen row).
    bool listHasFocus() const {
        QQuickItem* list = item("folderList");
        return list != nullptr && focus() != nullptr && (focus() == list || list->isAncestorOf(focus()));
    }
    bool opened() const { return dialog != nullptr && dialog->property("opened").toBool(); }

    // Ctrl+O opens the chooser; it is ready once its folder is listed.
    void openChooser() {
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] {
            dialog = window->findChild<QObject*>(QStringLiteral("folderDialog"));
            return opened();
        })) << "Ctrl+O opens the folder chooser";
        ASSERT_TRUE(test::waitUntil([&] { return browser() && !browser()->loading(); }));
    }

    // The visible rows of the list that read `name`.
    QList<QQuickItem*> rows(const QString& name) const {
        QList<QQuickItem*> found;
        for (QQuickItem* row : test::findItems(window->contentItem(), QStringLiteral("folderRow"))) {
            if (test::showing(row) && row->property("name").toString() == name) {
                found << row;
            }
        }
        return found;
    }
    QQuickItem* row(const QString& name) const {
        QQuickItem* found = nullptr;
        test::waitUntil([&] { return !rows(name).isEmpty() && (found = rows(name).front()) != nullptr; }, 5000);
        return found;
    }
    QQuickItem* place(const QString& name) const {
        for (QQuickItem* candidate : test::findItems(window->contentItem(), QStringLiteral("folderPlace"))) {
            if (test::showing(candidate) && candidate->property("name").toString() == name) {
                return candidate;
            }
        }
        return nullptr;
    }

    void doubleClick(QQuickItem* target) {
        QTest::mouseMove(window, test::centreOf(target));
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, test::centreOf(target));
    }

    // Types text as the keyboard would, one key a character.
    void type(const QString& text) {
        for (QChar c : text) {
            const int code = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
            QTest::sendKeyEvent(QTest::Click, window, static_cast<Qt::Key>(code), QString(c), Qt::NoModifier);
        }
    }

    // Types a path into the path field from the keyboard (Ctrl+L first) and presses Return.
    void typePath(const QString& text) {
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        ASSERT_EQ(focus(), item("folderPath")) << "Ctrl+L puts the keyboard in the path field";
        type(text);
        QTest::keyClick(window, Qt::Key_Return);
    }

    fs::path openedProject() const {
        EXPECT_TRUE(test::waitUntil([&] { return harness->model().project() != nullptr; }));
        ProjectModel* project = harness->model().project();
        return project ? project->root() : fs::path();
    }

    void grab(const QString& name) {
        test::pump(300);
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        const fs::path folder = outputFolder.toStdString();
        fs::create_directories(folder);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / (name.toStdString() + ".png")).string())));
    }

    test::TempDir dir;
    test::ScopedEnv homeVariable{"HOME", (dir / "home").c_str()};
    std::unique_ptr<test::WindowHarness> harness;
    QQuickWindow* window = nullptr;
    QObject* dialog = nullptr;
};

TEST_F(FolderChooserOnX, APathTypedInTheFieldIsShownAndASecondReturnOpensIt) {
    openChooser();
    EXPECT_EQ(shown(), home());
    grab(QStringLiteral("chooser"));
    typePath(QStringLiteral("~/Projects/gitproj"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Projects/gitproj"; }));
    ASSERT_NE(row("assets"), nullptr);
    EXPECT_TRUE(listHasFocus()) << "the list takes the keyboard once the folder is there";
    EXPECT_EQ(item("folderPath")->property("text").toString().toStdString(), (home() / "Projects/gitproj").string());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(openedProject(), home() / "Projects/gitproj");
    EXPECT_TRUE(test::waitUntil([&] { return !opened(); }));
}

TEST_F(FolderChooserOnX, APathPastedInTheFieldGoesThereAndOneThatNamesNoFolderIsSaid) {
    openChooser();
    // A relative path from the folder shown, a file's path, then a pasted one.
    typePath(QStringLiteral("nowhere/else"));
    QQuickItem* notice = item("folderNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return test::showing(notice); }));
    EXPECT_EQ(notice->property("text").toString().toStdString(),
              "There is no folder at \"" + (home() / "nowhere/else").string() + "\".");
    EXPECT_EQ(shown(), home()) << "nothing moved";
    EXPECT_EQ(focus(), item("folderPath")) << "the field keeps the keyboard to mend the path";
    grab(QStringLiteral("path-no-folder"));

    QGuiApplication::clipboard()->setText(QString::fromStdString((home() / "Documents").string()));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(item("folderPath")->property("text").toString().toStdString(), (home() / "Documents").string());
    EXPECT_FALSE(test::showing(notice)) << "the edit that mends the path clears the notice";
    grab(QStringLiteral("path-pasted"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Documents"; }));
    EXPECT_FALSE(test::showing(notice)) << "a move clears the notice";

    // A file URL, as a file manager copies a folder, goes there too.
    QGuiApplication::clipboard()->setText(LocalFileUrl::of(home() / "Projects").toString(QUrl::FullyEncoded));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Projects"; }));

    // Escape gives up an edit, and only then closes the chooser.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    type(QStringLiteral("/half/typed"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(opened());
    EXPECT_EQ(item("folderPath")->property("text").toString().toStdString(), (home() / "Projects").string());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !opened(); }));
    EXPECT_EQ(harness->model().project(), nullptr);
}

TEST_F(FolderChooserOnX, CtrlHShowsAndHidesTheHiddenFolders) {
    openChooser();
    ASSERT_NE(row("Documents"), nullptr);
    EXPECT_TRUE(rows(QStringLiteral(".config")).isEmpty());
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(row(".config"), nullptr) << "Ctrl+H shows the hidden folders";
    ASSERT_NE(row(".cache"), nullptr);
    EXPECT_TRUE(item("folderHidden")->property("active").toBool());
    grab(QStringLiteral("hidden-shown"));
    // The hidden folder can be entered and opened like any other.
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_TRUE(row(".cache")->property("chosen").toBool());
    // The button does the same as the key.
    test::clickItem(window, item("folderHidden"));
    ASSERT_TRUE(test::waitUntil([&] { return rows(QStringLiteral(".config")).isEmpty(); }));
    EXPECT_FALSE(item("folderHidden")->property("active").toBool());
    EXPECT_NE(row("Documents"), nullptr);
}

TEST_F(FolderChooserOnX, NewFolderMakesAFolderThatOpenOpens) {
    openChooser();
    doubleClick(row("Projects"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Projects"; }));

    // A name that is taken is said, and the name can be mended.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QQuickItem* name = item("folderNameField");
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return focus() == name; })) << "Ctrl+Shift+N asks for the name";
    type(QStringLiteral("gitproj"));
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* notice = item("folderNotice");
    ASSERT_TRUE(test::waitUntil([&] { return test::showing(notice); }));
    EXPECT_EQ(notice->property("text").toString(), "There is already a folder named \"gitproj\" here.");
    EXPECT_EQ(focus(), name);
    grab(QStringLiteral("new-folder-taken"));

    // A name pasted with a line break (or any control character) is refused, and nothing is made.
    for (const QString& pasted : {QStringLiteral("Sun\nrise"), QStringLiteral("Sun\trise")}) {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(name->property("text").toString(), pasted) << "the field keeps what was pasted";
        test::clickItem(window, item("folderCreate"));
        ASSERT_TRUE(test::waitUntil([&] {
            return test::showing(notice) && notice->property("text").toString() ==
                                                "A folder's name can't contain control characters, such as a line "
                                                "break or a tab.";
        })) << notice->property("text").toString().toStdString();
        EXPECT_FALSE(fs::exists(home() / "Projects" / pasted.toStdString()));
        grab(QStringLiteral("new-folder-control-character"));
        name->forceActiveFocus();
    }
    for (const auto& entry : fs::directory_iterator(home() / "Projects")) {
        EXPECT_EQ(entry.path().filename().string().find_first_of("\n\t"), std::string::npos) << entry.path();
    }

    // Escape puts the name away; the button asks again.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(opened());
    EXPECT_FALSE(test::showing(item("folderNaming")));
    test::clickItem(window, item("folderNew"));
    ASSERT_TRUE(test::waitUntil([&] { return focus() == name; }));
    type(QStringLiteral("Sunrise"));
    grab(QStringLiteral("new-folder"));
    test::clickItem(window, item("folderCreate"));
    ASSERT_TRUE(test::waitUntil([&] { return fs::is_directory(home() / "Projects/Sunrise"); }));
    ASSERT_NE(row("Sunrise"), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return row("Sunrise")->property("chosen").toBool(); }))
        << "the folder made is the one chosen";
    EXPECT_TRUE(listHasFocus()) << test::nameOf(focus()).toStdString();
    test::clickItem(window, item("folderOpen"));
    EXPECT_EQ(openedProject(), home() / "Projects/Sunrise");
    EXPECT_TRUE(ProjectStore::exists(home() / "Projects/Sunrise"));
}

TEST_F(FolderChooserOnX, ThePlacesAreHomeAndTheRecentProjects) {
    harness->model().open(home() / "Projects/gitproj");
    ASSERT_NE(harness->model().project(), nullptr);
    harness->model().open(home() / "Documents");
    openChooser();
    EXPECT_EQ(shown(), home()) << "it opens beside the open project";
    ASSERT_TRUE(test::waitUntil([&] { return place(QStringLiteral("gitproj")) != nullptr; }));
    EXPECT_NE(place(QStringLiteral("Home")), nullptr);
    EXPECT_NE(place(QStringLiteral("Documents")), nullptr);
    EXPECT_TRUE(place(QStringLiteral("Home"))->property("current").toBool());
    test::clickItem(window, place(QStringLiteral("gitproj")));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Projects/gitproj"; }));
    EXPECT_TRUE(place(QStringLiteral("gitproj"))->property("current").toBool());
    // The pointer moves off, so the grab shows the places rather than a place's path tip.
    QTest::mouseMove(window, QPoint(window->width() - 40, window->height() - 20));
    test::pump(300);
    EXPECT_EQ(shown(), home() / "Projects/gitproj");
    EXPECT_TRUE(place(QStringLiteral("gitproj"))->property("current").toBool());
    EXPECT_FALSE(place(QStringLiteral("Home"))->property("current").toBool());
    EXPECT_FALSE(place(QStringLiteral("Home"))->property("chosen").toBool());
    grab(QStringLiteral("places"));

    // From the keyboard: Tab to the places, Up to Home, Return goes there.
    QQuickItem* places = item("folderPlaces");
    QStringList passed;
    for (int press = 0; press < 20 && focus() != places; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        passed << test::nameOf(focus());
    }
    ASSERT_EQ(focus(), places) << "Tab reaches the places: " << passed.join(", ").toStdString();
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home(); }));
}

TEST_F(FolderChooserOnX, AFolderWhoseNameIsNotUTF8OpensAsItself) {
    openChooser();
    typePath(QStringLiteral("~/Odd"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == home() / "Odd"; }));
    // Both rows read "bad-��"; the one of the bytes 0xff 0xfe says its name is no text, and is
    // the second.
    const QString shownName = QString::fromStdString(twin);
    ASSERT_TRUE(test::waitUntil([&] { return rows(shownName + " (invalid encoding)").size() == 1; }));
    ASSERT_EQ(rows(shownName).size(), 1);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(LocalFileUrl::path(browser()->target()), home() / "Odd" / bad);
    grab(QStringLiteral("not-utf8"));
    test::clickItem(window, item("folderOpen"));
    EXPECT_EQ(openedProject(), home() / "Odd" / bad);
    EXPECT_TRUE(ProjectStore::exists(home() / "Odd" / bad)) << "its own state folder";
    EXPECT_FALSE(fs::exists(home() / "Odd" / twin / ".korvanta")) << "not its twin's";
}

// 50,000 folders are read off the GUI thread: while the listing runs the window goes on handling
// events (a timer of its own ticks, the chooser's own indicator shows) and the rows come when it
// is done. (How long the read takes is a benchmark's business: FolderListingBench.)
TEST_F(FolderChooserOnX, AFolderOfFiftyThousandIsListedWhileTheWindowGoesOn) {
    const fs::path huge = home() / "Huge";
    fs::create_directories(huge);
    for (int index = 0; index < 50000; ++index) {
        fs::create_directory(huge / ("folder " + std::to_string(index)));
    }
    openChooser();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    int ticksWhileLoading = -1;
    QObject::connect(browser(), &FolderBrowser::listed, [&] {
        if (ticksWhileLoading < 0) {
            ticksWhileLoading = ticks;
        }
    });
    typePath(QString::fromStdString(huge.string()));
    const int ticksAtReturn = ticks;
    EXPECT_TRUE(browser()->loading()) << "the Return is handled before the folder is read";
    QQuickItem* loading = item("folderLoading");
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return test::showing(loading); }, 2000) || !browser()->loading());
    ASSERT_TRUE(test::waitUntil([&] { return shown() == huge; }, 120000));
    EXPECT_GT(ticksWhileLoading - ticksAtReturn, 2) << "the window handled events while the folder was read";
    EXPECT_EQ(browser()->rowCount(), 50000);
    ASSERT_NE(row("folder 0"), nullptr);
    // The end of the list is reached from the keyboard.
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(browser()->chosenRow(), 49999);
    grab(QStringLiteral("huge-folder"));
}

// Open, or Return, pressed at once after a place is clicked, while the place's folder (of 50,000
// folders) is still being read: it opens the place, never the folder shown before it.
TEST_F(FolderChooserOnX, OpenAtOnceAfterAPlaceOpensThePlace) {
    const fs::path huge = home() / "Huge";
    fs::create_directories(huge);
    for (int index = 0; index < 50000; ++index) {
        fs::create_directory(huge / ("folder " + std::to_string(index)));
    }
    harness->model().open(huge);
    ASSERT_EQ(openedProject(), huge);
    struct Case {
        const char* how;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"Open", [&] { test::clickItem(window, item("folderOpen")); }},
        {"Return", [&] { QTest::keyClick(window, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        harness->model().open(home() / "Documents");
        ASSERT_EQ(openedProject(), home() / "Documents") << c.how;
        openChooser();
        ASSERT_EQ(shown(), home()) << c.how << ": it opens beside the open project";
        ASSERT_TRUE(listHasFocus()) << c.how;
        QQuickItem* hugePlace = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (hugePlace = place(QStringLiteral("Huge"))) != nullptr; })) << c.how;
        test::clickItem(window, hugePlace);
        ASSERT_TRUE(browser()->loading()) << c.how << ": the place's folder is still being read";
        c.press();
        if (browser()->loading()) {
            EXPECT_EQ(browser()->waitingFor(), QStringLiteral("Huge")) << c.how << ": the chooser says what it opens";
            if (std::string(c.how) == "Open") {
                grab(QStringLiteral("open-while-reading"));
            }
        }
        // The read may end at any moment (a fast build reads 50,000 folders quickly): until then
        // nothing opens, and what opens is the place, never the folder shown before it.
        const fs::path openNow = harness->model().project()->root();
        EXPECT_TRUE(openNow == home() / "Documents" || openNow == huge)
            << c.how << ": nothing but the place opens once the place's folder is read; opened " << openNow;
        ASSERT_TRUE(test::waitUntil([&] { return harness->model().project()->root() == huge; }, 120000))
            << c.how << " opened " << harness->model().project()->root();
        EXPECT_TRUE(test::waitUntil([&] { return !opened(); })) << c.how;
        EXPECT_FALSE(fs::exists(home() / ".korvanta")) << c.how << ": no project made in the folder shown before";
    }
    // Escape while an Open waits: nothing opens.
    harness->model().open(home() / "Documents");
    openChooser();
    test::clickItem(window, place(QStringLiteral("Huge")));
    ASSERT_TRUE(browser()->loading());
    test::clickItem(window, item("folderOpen"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !opened(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !browser()->loading(); }, 120000));
    test::pump(300);
    EXPECT_EQ(harness->model().project()->root(), home() / "Documents") << "the chooser closed: nothing to open";
}

// Tab goes round the chooser's controls and never leaves it; Escape closes it.
TEST_F(FolderChooserOnX, TabStaysInsideTheChooser) {
    openChooser();
    QQuickItem* popupItem = qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>());
    ASSERT_NE(popupItem, nullptr);
    QQuickItem* first = focus();
    QStringList reached;
    for (int press = 0; press < 30; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* now = focus();
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(popupItem->isAncestorOf(now)) << "Tab left the chooser for " << test::nameOf(now).toStdString();
        reached << test::nameOf(now);
        if (now == first) {
            break;
        }
    }
    EXPECT_EQ(focus(), first) << "Tab comes round: " << reached.join(", ").toStdString();
    for (const char* name : {"folderUp", "folderPath", "folderNew", "folderHidden", "folderPlaces", "folderList",
                             "folderCancel", "folderOpen"}) {
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " in " << reached.join(", ").toStdString();
    }
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !opened(); }));
}

} // namespace
} // namespace korvanta::app

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    korvanta::app::outputFolder = qEnvironmentVariable("KORVANTA_GRAB_FOLDER", QStringLiteral("folder-chooser"));
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    return RUN_ALL_TESTS();
}
