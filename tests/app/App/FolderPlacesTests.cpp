// The folder chooser's places: home, then the recent project folders, named so two never read
// the same, the one shown marked, told change by change.
#include "app/App/FolderPlaces.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(FolderPlaces, HomeThenTheRecentFoldersEachOnce) {
    struct Row {
        std::string name;
        std::string shown;
        bool home;
        bool current;
    };
    struct Case {
        std::string name;
        std::vector<std::string> recents;
        fs::path shownFolder;
        std::vector<Row> rows;
    };
    for (const Case& c : std::vector<Case>{
             {"no recent folders", {}, "/home/u", {{"Home", "~", true, true}}},
             {"recent folders, newest first",
              {"/home/u/Apps/Sun", "/srv/Moon/"},
              "/srv/Moon",
              {{"Home", "~", true, false}, {"Sun", "~/Apps/Sun", false, false}, {"Moon", "/srv/Moon", false, true}}},
             {"home and repeats left out",
              {"/home/u", "/home/u/Sun", "/home/u/Sun/", "relative/Sun"},
              "/elsewhere",
              {{"Home", "~", true, false}, {"Sun", "~/Sun", false, false}}},
             {"two of one name say where they are",
              {"/home/u/Work/App", "/home/u/Play/App", "/home/u/Sun"},
              "/home/u/Play/App",
              {{"Home", "~", true, false},
               {"App (Work)", "~/Work/App", false, false},
               {"App (Play)", "~/Play/App", false, true},
               {"Sun", "~/Sun", false, false}}},
             {"a home-like prefix is not home", {"/home/user2/Sun"}, "/", {{"Home", "~", true, false}, {"Sun", "/home/user2/Sun", false, false}}},
             {"a name on one line", {"/home/u/two\nlines"}, "/", {{"Home", "~", true, false}, {"two lines", "~/two lines", false, false}}},
         }) {
        const auto places = FolderPlaces::places("/home/u", c.recents, c.shownFolder);
        ASSERT_EQ(places.size(), c.rows.size()) << c.name;
        for (std::size_t index = 0; index < places.size(); ++index) {
            EXPECT_EQ(places[index].name, c.rows[index].name) << c.name << " row " << index;
            EXPECT_EQ(places[index].shown, c.rows[index].shown) << c.name << " row " << index;
            EXPECT_EQ(places[index].home, c.rows[index].home) << c.name << " row " << index;
            EXPECT_EQ(places[index].current, c.rows[index].current) << c.name << " row " << index;
        }
    }
}

TEST(FolderPlaces, TheModelTellsWhatChanged) {
    test::AppFixture app;
    FolderPlaces places;
    QAbstractItemModelTester tester{&places, QAbstractItemModelTester::FailureReportingMode::Fatal};
    places.set("/home/u", {"/home/u/Sun", "/home/u/Moon"});
    ASSERT_EQ(places.rowCount(), 3);
    QSignalSpy reset(&places, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&places, &QAbstractItemModel::dataChanged);
    places.setShown("/home/u/Moon");
    EXPECT_TRUE(places.data(places.index(2), FolderPlaces::CurrentRole).toBool());
    EXPECT_EQ(changed.count(), 1) << "only Moon's row changed";
    QSignalSpy inserted(&places, &QAbstractItemModel::rowsInserted);
    places.set("/home/u", {"/home/u/Star", "/home/u/Sun", "/home/u/Moon"});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(places.data(places.index(1), FolderPlaces::NameRole).toString(), "Star");
    EXPECT_EQ(places.pathAt(1), fs::path("/home/u/Star"));
    EXPECT_EQ(places.pathAt(0), fs::path("/home/u"));
    EXPECT_FALSE(places.pathAt(3 + 1));
    EXPECT_EQ(reset.count(), 0);
}

} // namespace
} // namespace korvanta::app
