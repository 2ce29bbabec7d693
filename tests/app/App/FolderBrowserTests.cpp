// The folder chooser's model over real folders: what it lists, what "Open" takes, and where it
// goes.
#include <filesystem>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/FolderBrowser.hpp"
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

    QStringList names() const {
        QStringList shown;
        for (int row = 0; row < browser.rowCount(); ++row) {
            shown << browser.data(browser.index(row), FolderBrowser::NameRole).toString();
        }
        return shown;
    }

    int rowOf(const QString& name) const { return static_cast<int>(names().indexOf(name)); }

    test::AppFixture app;
    test::TempDir dir;
    FolderBrowser browser;
    QAbstractItemModelTester tester{&browser, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(FolderBrowserTest, ListsTheFoldersInsideInTheUsersOrderWithoutHiddenOnesOrFiles) {
    browser.show(urlOf(dir.path()));
    // As a file manager lists them: numbers by their value; a link to a folder is a folder.
    EXPECT_EQ(names(), (QStringList{"cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    EXPECT_EQ(browser.data(browser.index(rowOf("gitproj")), FolderBrowser::PathRole).toString().toStdString(),
              (dir / "gitproj").string());
    EXPECT_TRUE(browser.problem().isEmpty());
}

TEST_F(FolderBrowserTest, OpenTakesTheFolderShownUntilTheUserChoosesARow) {
    browser.show(urlOf(dir.path()));
    EXPECT_EQ(browser.chosenRow(), -1) << "showing a folder chooses nothing in it";
    EXPECT_EQ(browser.target(), urlOf(dir.path()));

    // Entering gitproj (a double click) shows it with nothing chosen: Open takes gitproj itself,
    // not its first folder.
    browser.enter(rowOf("gitproj"));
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
    EXPECT_EQ(browser.folder(), urlOf(dir.path()));
    EXPECT_EQ(browser.chosenRow(), -1);
}

TEST_F(FolderBrowserTest, AnEmptyFolderIsShownWithNoRowsAndIsWhatOpenTakes) {
    browser.show(urlOf(dir / "empty"));
    EXPECT_EQ(browser.rowCount(), 0);
    EXPECT_EQ(browser.target(), urlOf(dir / "empty"));
    browser.moveChoice(1);
    EXPECT_EQ(browser.chosenRow(), -1);
    EXPECT_EQ(browser.target(), urlOf(dir / "empty"));
}

TEST_F(FolderBrowserTest, ArrowsMoveTheChoiceFromNoneToTheEndsAndStopThere) {
    browser.show(urlOf(dir.path()));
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

TEST_F(FolderBrowserTest, AFolderThatIsGoneShowsTheNearestFolderAboveIt) {
    browser.show(urlOf(dir / "gitproj/gone/deeper"));
    EXPECT_EQ(browser.folder(), urlOf(dir / "gitproj"));
    browser.show(urlOf(dir / "notes.txt"));
    EXPECT_EQ(browser.folder(), urlOf(dir.path()));
    browser.show(urlOf(fs::path("/")));
    EXPECT_FALSE(browser.canGoUp());
    EXPECT_EQ(browser.targetName(), "/");
}

TEST_F(FolderBrowserTest, AFolderThatCannotBeReadSaysWhy) {
    std::string problem;
    EXPECT_TRUE(FolderBrowser::subfolders(dir / "missing", problem).empty());
    EXPECT_EQ(problem, "Couldn't read this folder: No such file or directory.");
}

TEST_F(FolderBrowserTest, ANameWithLineBreaksShowsOnOneLine) {
    fs::create_directories(dir / "two\nlines\x1b[31m");
    browser.show(urlOf(dir.path()));
    EXPECT_GE(rowOf("two lines"), 0) << names().join('|').toStdString();
}

} // namespace
} // namespace korvanta::app
