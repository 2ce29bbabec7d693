// The folder chooser's model over real folders: what it lists, what "Open" takes, where it goes
// (rows, places, typed paths), New Folder, hidden folders, names that are not UTF-8, and that a
// listing asked for before the latest request never shows.
#include <filesystem>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/FolderBrowser.hpp"
#include "app/App/FolderPlaces.hpp"
#include "app/Base/LocalFileUrl.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

QUrl urlOf(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

class FolderBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"gitproj/src", "gitproj/docs", "empty", "v10", "v2", "cherry", ".hidden"}) {
            fs::create_directories(dir / folder);
        }
        test::writeFile(dir / "notes.txt", "a file, not a folder");
        fs::create_symlink(dir / "cherry", dir / "linked");
        fs::create_symlink(dir / "notes.txt", dir / "linkedFile");
    }

    // Waits until the browser shows what it was last asked for.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !browser.loading(); }));
    }
    void shows(const fs::path& folder) {
        browser.show(urlOf(folder));
        settle();
    }

    QStringList names() const {
        QStringList shown;
        for (int row = 0; row < browser.rowCount(); ++row) {
            shown << browser.data(browser.index(row), FolderBrowser::NameRole).toString();
        }
        return shown;
    }

    int rowOf(const QString& name) const { return static_cast<int>(names().indexOf(name)); }
    fs::path shownFolder() const { return browser.folderPath(); }

    test::AppFixture app;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "gitproj").c_str()};
    FolderBrowser browser;
    QAbstractItemModelTester tester{&browser, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(FolderBrowserTest, ListsTheFoldersInsideInTheUsersOrderWithoutHiddenOnesOrFiles) {
    shows(dir.path());
    // As a file manager lists them: numbers by their value; a link to a folder is a folder.
    EXPECT_EQ(names(), (QStringList{"cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    EXPECT_EQ(browser.data(browser.index(rowOf("gitproj")), FolderBrowser::PathRole).toString().toStdString(),
              (dir / "gitproj").string());
    EXPECT_TRUE(browser.problem().isEmpty());
    EXPECT_EQ(browser.path().toStdString(), dir.path().string());
}

TEST_F(FolderBrowserTest, OpenTakesTheFolderShownUntilTheUserChoosesARow) {
    shows(dir.path());
    EXPECT_EQ(browser.chosenRow(), -1) << "showing a folder chooses nothing in it";
    EXPECT_EQ(browser.target(), urlOf(dir.path()));

    // Entering gitproj (a double click) shows it with nothing chosen: Open takes gitproj itself,
    // not its first folder.
    browser.enter(rowOf("gitproj"));
    settle();
    EXPECT_EQ(browser.folder(), urlOf(dir / "gitproj"));
    EXPECT_EQ(names(), (QStringList{"docs", "src"}));
    EXPECT_EQ(browser.chosenRow(), -1);
    EXPECT_EQ(browser.target(), urlOf(dir / "gitproj"));
    EXPECT_EQ(browser.targetName(), "gitproj");

    // A row the user chooses is what Open takes; choosing none goes back to the folder shown.
    QSignalSpy chosen(&browser, &FolderBrowser::chosenChanged);
    browser.choose(rowOf("src"));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(browser.target(), urlOf(dir / "gitproj/src"));
    EXPECT_EQ(browser.targetName(), "src");
    browser.choose(-1);
    EXPECT_EQ(browser.target(), urlOf(dir / "gitproj"));
    browser.choose(7); // no such row
    EXPECT_EQ(browser.chosenRow(), -1);

    // Going up chooses nothing either.
    browser.choose(0);
    browser.up();
    settle();
    EXPECT_EQ(browser.folder(), urlOf(dir.path()));
    EXPECT_EQ(browser.chosenRow(), -1);
}

TEST_F(FolderBrowserTest, AnEmptyFolderIsShownWithNoRowsAndIsWhatOpenTakes) {
    shows(dir / "empty");
    EXPECT_EQ(browser.rowCount(), 0);
    EXPECT_EQ(browser.target(), urlOf(dir / "empty"));
    browser.moveChoice(1);
    EXPECT_EQ(browser.chosenRow(), -1);
    EXPECT_EQ(browser.target(), urlOf(dir / "empty"));
}

TEST_F(FolderBrowserTest, ArrowsMoveTheChoiceFromNoneToTheEndsAndStopThere) {
    shows(dir.path());
    const int last = browser.rowCount() - 1;
    struct Case {
        int from;
        int step;
        int to;
    };
    for (const Case& c : {Case{-1, 1, 0}, Case{-1, -1, last}, Case{0, 1, 1}, Case{0, -1, 0}, Case{last, 1, last},
                          Case{2, -1, 1}}) {
        browser.choose(c.from);
        browser.moveChoice(c.step);
        EXPECT_EQ(browser.chosenRow(), c.to) << "from " << c.from << " by " << c.step;
    }
}

TEST_F(FolderBrowserTest, AFolderThatIsGoneShowsTheNearestFolderAbove) {
    shows(dir / "gitproj/gone/deeper");
    EXPECT_EQ(browser.folder(), urlOf(dir / "gitproj"));
    EXPECT_TRUE(browser.notice().isEmpty()) << "where the chooser opens, quietly";
    shows(dir / "notes.txt");
    EXPECT_EQ(browser.folder(), urlOf(dir.path()));
    shows(fs::path("/"));
    EXPECT_FALSE(browser.canGoUp());
    EXPECT_EQ(browser.targetName(), "/");

    // A row whose folder went meanwhile: the folder above, and the chooser says so.
    shows(dir / "gitproj");
    fs::remove_all(dir / "gitproj/docs");
    browser.enter(rowOf("docs"));
    settle();
    EXPECT_EQ(shownFolder(), dir / "gitproj");
    EXPECT_EQ(browser.notice().toStdString(),
              "\"" + (dir / "gitproj/docs").string() + "\" is gone; this is the nearest folder above it.");
    EXPECT_EQ(names(), (QStringList{"src"})) << "the row that went is gone too";
}

TEST_F(FolderBrowserTest, HiddenFoldersComeAndGoAsRowsAndTheChoiceStays) {
    shows(dir.path());
    browser.choose(rowOf("gitproj"));
    QSignalSpy reset(&browser, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&browser, &QAbstractItemModel::rowsInserted);
    browser.setShowHidden(true);
    settle();
    EXPECT_EQ(names(), (QStringList{".hidden", "cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    EXPECT_TRUE(browser.data(browser.index(0), FolderBrowser::HiddenRole).toBool());
    EXPECT_EQ(inserted.count(), 1) << "one row inserted, the others left where they are";
    EXPECT_EQ(browser.chosenRow(), rowOf("gitproj")) << "the choice stays on its folder";

    browser.choose(rowOf(".hidden"));
    browser.setShowHidden(false);
    settle();
    EXPECT_EQ(names(), (QStringList{"cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    EXPECT_EQ(browser.chosenRow(), -1) << "the chosen folder is no longer listed";
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(FolderBrowserTest, ANameThatIsNotUTF8IsKeptAsItsBytes) {
    const std::string bad = "bad-\xff\xfe";
    const std::string twin = "bad-\xef\xbf\xbd\xef\xbf\xbd";
    fs::create_directories(dir / "names" / bad);
    fs::create_directories(dir / "names" / twin / "inside-the-twin");
    shows(dir / "names");
    ASSERT_EQ(browser.rowCount(), 2);
    // Both read "bad-��" (the real bytes' row marked); the row of the real bytes goes into the real
    // folder, and what Open takes names it byte for byte.
    for (int row = 0; row < 2; ++row) {
        browser.show(urlOf(dir / "names"));
        settle();
        browser.enter(row);
        settle();
        const auto entered = LocalFileUrl::path(browser.folder());
        ASSERT_TRUE(entered);
        if (browser.rowCount() == 0) {
            EXPECT_EQ(*entered, dir / "names" / bad);
            EXPECT_EQ(LocalFileUrl::path(browser.target()), dir / "names" / bad);
        } else {
            EXPECT_EQ(*entered, dir / "names" / twin);
        }
    }
    // The path field shows it with U+FFFD; left as it is, it still names the real folder.
    browser.show(LocalFileUrl::of(dir / "names" / bad));
    settle();
    EXPECT_EQ(browser.folderPath(), dir / "names" / bad);
    EXPECT_TRUE(browser.goTo(browser.path()));
    EXPECT_EQ(browser.folderPath(), dir / "names" / bad);
}

TEST_F(FolderBrowserTest, TheTypedPathRule) {
    const fs::path shown = "/home/u/Work";
    const fs::path home = "/home/u";
    struct Case {
        QString text;
        std::optional<fs::path> path;
    };
    for (const Case& c : std::vector<Case>{
             {"/srv/apps/", fs::path("/srv/apps")},
             {"/srv/apps/../data/./x", fs::path("/srv/data/x")},
             {"~", home},
             {"~/Projects", fs::path("/home/u/Projects")},
             {"~other/x", fs::path("/home/u/Work/~other/x")},
             {"Sun", fs::path("/home/u/Work/Sun")},
             {"../Play", fs::path("/home/u/Play")},
             {"\n/srv/pasted\r\n", fs::path("/srv/pasted")},
             {" /srv/space ", fs::path("/home/u/Work/ /srv/space ")},
             {"file:///srv/caf%C3%A9%20x", fs::path("/srv/café x")},
             {"file:///srv/bad-%FF%FE", fs::path("/srv/bad-\xff\xfe")},
             {"file://localhost/srv/x", fs::path("/srv/x")},
             {"file://elsewhere/srv/x", std::nullopt},
             {"https://example.com/x", std::nullopt},
             {"", std::nullopt},
             {"\n", std::nullopt},
         }) {
        EXPECT_EQ(FolderBrowser::typedPath(c.text, shown, home), c.path) << c.text.toStdString();
    }
}

TEST_F(FolderBrowserTest, ATypedPathIsGoneToOrSaysWhyNot) {
    shows(dir.path());
    QSignalSpy reached(&browser, &FolderBrowser::typedPathReached);
    EXPECT_FALSE(browser.goTo(QString::fromStdString((dir / "gitproj/src").string())));
    settle();
    EXPECT_EQ(shownFolder(), dir / "gitproj/src");
    EXPECT_EQ(reached.count(), 1);
    EXPECT_TRUE(browser.goTo(browser.path())) << "the folder shown: nothing to go to";

    EXPECT_FALSE(browser.goTo(QStringLiteral("../../notes.txt")));
    settle();
    EXPECT_EQ(shownFolder(), dir / "gitproj/src") << "nothing moves";
    EXPECT_EQ(browser.notice().toStdString(), "\"" + (dir / "notes.txt").string() + "\" is a file, not a folder.");
    EXPECT_FALSE(browser.goTo(QStringLiteral("nowhere")));
    settle();
    EXPECT_EQ(browser.notice().toStdString(),
              "There is no folder at \"" + (dir / "gitproj/src/nowhere").string() + "\".");
    EXPECT_EQ(reached.count(), 1);

    EXPECT_FALSE(browser.goTo(QStringLiteral("~")));
    settle();
    EXPECT_EQ(shownFolder(), dir / "gitproj") << "HOME";
    EXPECT_TRUE(browser.notice().isEmpty()) << "a move clears the notice";
}

TEST_F(FolderBrowserTest, NewFolderIsMadeAndChosenOrSaysWhyNot) {
    shows(dir / "gitproj");
    QSignalSpy made(&browser, &FolderBrowser::folderMade);
    QSignalSpy reset(&browser, &QAbstractItemModel::modelReset);
    browser.makeFolder(QStringLiteral("assets"));
    settle();
    ASSERT_EQ(made.count(), 1);
    EXPECT_TRUE(fs::is_directory(dir / "gitproj/assets"));
    EXPECT_EQ(names(), (QStringList{"assets", "docs", "src"}));
    EXPECT_EQ(browser.chosenRow(), rowOf("assets"));
    EXPECT_EQ(browser.target(), urlOf(dir / "gitproj/assets")) << "Open takes the folder just made";
    EXPECT_EQ(reset.count(), 0);

    browser.makeFolder(QStringLiteral("docs"));
    settle();
    EXPECT_EQ(made.count(), 1);
    EXPECT_EQ(browser.notice(), "There is already a folder named \"docs\" here.");
    browser.makeFolder(QStringLiteral("a/b"));
    EXPECT_EQ(browser.notice(), "A folder's name can't contain \"/\".") << "said at once, nothing read";
    EXPECT_FALSE(browser.loading());

    browser.makeFolder(QStringLiteral(".cache"));
    EXPECT_TRUE(browser.showHidden()) << "a hidden folder made is shown";
    settle();
    EXPECT_EQ(made.count(), 2);
    EXPECT_EQ(browser.chosenRow(), rowOf(".cache"));
}

TEST_F(FolderBrowserTest, PlacesAreHomeAndTheRecentProjects) {
    auto* places = qobject_cast<FolderPlaces*>(browser.places());
    ASSERT_NE(places, nullptr);
    QAbstractItemModelTester placesTester{places, QAbstractItemModelTester::FailureReportingMode::Fatal};
    browser.setRecentFolders({QString::fromStdString((dir / "v10").string()), QStringLiteral("/nowhere/Gone")});
    ASSERT_EQ(places->rowCount(), 3);
    EXPECT_EQ(places->data(places->index(0), FolderPlaces::NameRole).toString(), "Home");
    EXPECT_EQ(places->data(places->index(1), FolderPlaces::NameRole).toString(), "v10");
    shows(dir.path());
    browser.openPlace(1);
    settle();
    EXPECT_EQ(shownFolder(), dir / "v10");
    EXPECT_TRUE(places->data(places->index(1), FolderPlaces::CurrentRole).toBool());
    browser.openPlace(0);
    settle();
    EXPECT_EQ(shownFolder(), dir / "gitproj") << "HOME";
    browser.openPlace(2);
    settle();
    EXPECT_EQ(shownFolder(), fs::path("/"));
    EXPECT_EQ(browser.notice(), "\"/nowhere/Gone\" is gone; this is the nearest folder above it.");
}

// "Open" and Return given while a folder is on its way act on that folder once it is listed,
// never on the one shown before; a typed path that names no folder, or the chooser closing,
// forgets them.
TEST_F(FolderBrowserTest, OpenAndReturnWhileAFolderIsReadActOnItOnceListed) {
    QSignalSpy opens(&browser, &FolderBrowser::openRequested);
    const auto opened = [&] { return LocalFileUrl::path(opens.takeFirst().at(0).toUrl()); };
    browser.setRecentFolders({QString::fromStdString((dir / "v10").string())});
    shows(dir.path());

    // A place, then Open at once.
    browser.openPlace(1);
    ASSERT_TRUE(browser.loading());
    browser.open();
    EXPECT_EQ(opens.count(), 0) << "nothing opened before the place is listed";
    EXPECT_EQ(browser.waitingFor(), "v10");
    settle();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opened(), dir / "v10");
    EXPECT_TRUE(browser.waitingFor().isEmpty());

    // A row entered with a row chosen before: Return opens the folder entered (its listing
    // chooses nothing), not the row that was chosen.
    shows(dir.path());
    browser.choose(rowOf("cherry"));
    browser.enter(rowOf("gitproj"));
    browser.activate();
    EXPECT_EQ(opens.count(), 0);
    settle();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opened(), dir / "gitproj");

    // Return on a chosen row while Show Hidden reads the folder again: it goes into that row.
    shows(dir.path());
    browser.choose(rowOf("cherry"));
    browser.setShowHidden(true);
    browser.activate();
    settle();
    settle();
    EXPECT_EQ(shownFolder(), dir / "cherry");
    EXPECT_EQ(opens.count(), 0);
    browser.setShowHidden(false);
    settle();

    // The last place gone to counts.
    shows(dir.path());
    browser.openPlace(1);
    browser.open();
    browser.openPlace(0);
    settle();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opened(), dir / "gitproj") << "home";

    // A typed path that names no folder, and the chooser closing, forget the Open.
    shows(dir.path());
    EXPECT_FALSE(browser.goTo(QString::fromStdString((dir / "nowhere").string())));
    browser.open();
    settle();
    EXPECT_EQ(opens.count(), 0);
    EXPECT_FALSE(browser.notice().isEmpty());
    browser.openPlace(1);
    browser.open();
    browser.cancelPending();
    settle();
    EXPECT_EQ(opens.count(), 0);

    // Nothing on its way: at once.
    browser.open();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opened(), dir / "v10");
}

// A folder gone to that is gone by the time it is read shows the nearest folder above it, with
// the notice: an "Open" or Return given meanwhile was meant for the folder that is gone, and opens
// nothing (the folder above would be made a project the user never looked at).
TEST_F(FolderBrowserTest, OpenWhileAGoneFolderIsReadOpensNothing) {
    QSignalSpy opens(&browser, &FolderBrowser::openRequested);
    browser.setRecentFolders({QString::fromStdString((dir / "gone" / "project").string())});
    shows(dir / "v10");

    // A recent project's place that is gone, then Open at once.
    browser.openPlace(1);
    ASSERT_TRUE(browser.loading());
    browser.open();
    settle();
    EXPECT_EQ(shownFolder(), dir.path()) << "the nearest folder above it";
    EXPECT_FALSE(browser.notice().isEmpty());
    EXPECT_EQ(opens.count(), 0);
    EXPECT_TRUE(browser.waitingFor().isEmpty());

    // A row removed behind the chooser's back, entered, then Return at once: the folder shown is
    // where it went back to, and nothing opens.
    shows(dir.path());
    const int row = rowOf("v2");
    fs::remove(dir / "v2");
    browser.enter(row);
    browser.activate();
    settle();
    EXPECT_EQ(shownFolder(), dir.path());
    EXPECT_EQ(opens.count(), 0);

    // Open once the notice is up opens the folder shown, as the user now sees it.
    browser.open();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(LocalFileUrl::path(opens.takeFirst().at(0).toUrl()), dir.path());
}

// Only the latest request shows: a big folder's listing that arrives after a later request for
// a small one is dropped.
TEST_F(FolderBrowserTest, AListingAskedForBeforeTheLatestRequestIsDropped) {
    for (int index = 0; index < 4000; ++index) {
        fs::create_directories(dir / "big" / ("f" + std::to_string(index)));
    }
    QSignalSpy listed(&browser, &FolderBrowser::listed);
    browser.show(urlOf(dir / "big"));
    EXPECT_TRUE(browser.loading());
    browser.show(urlOf(dir / "gitproj"));
    settle();
    QThreadPool::globalInstance()->waitForDone();
    test::pump(50);
    EXPECT_EQ(shownFolder(), dir / "gitproj");
    EXPECT_EQ(names(), (QStringList{"docs", "src"}));
    EXPECT_EQ(listed.count(), 1);
    EXPECT_FALSE(browser.loading());
}

} // namespace
} // namespace korvanta::app
