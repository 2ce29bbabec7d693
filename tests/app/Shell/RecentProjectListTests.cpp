#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/Project/Swatches.hpp"
#include "app/Shell/RecentProjectList.hpp"
#include "app/Base/PathText.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

TEST(RecentProjectList, TheScrollAreaGrowsFortyARowUpToNineRows) {
    struct Case {
        int others;
        double height;
    };
    for (const Case& c : std::vector<Case>{{0, 36}, {1, 76}, {3, 156}, {8, 356}, {9, 396}, {10, 396}, {12, 396}}) {
        EXPECT_DOUBLE_EQ(RecentProjectList::scrollHeight(c.others), c.height) << c.others << " other recents";
    }
    EXPECT_DOUBLE_EQ(RecentProjectList::scrollHeight(-1), 36) << "never less than the open project's row";

    test::AppFixture app;
    RecentProjectList list;
    QSignalSpy changed(&list, &RecentProjectList::pathsChanged);
    QStringList twelve;
    for (int i = 0; i < 12; ++i) {
        twelve << QStringLiteral("/work/app-%1").arg(i);
    }
    for (const auto& [paths, height] : std::vector<std::pair<QStringList, double>>{
             {{}, 36}, {twelve.mid(0, 3), 156}, {twelve, 396}}) {
        list.setPaths(paths);
        EXPECT_EQ(list.rowCount(), paths.size());
        EXPECT_DOUBLE_EQ(list.scrollHeight(), height) << paths.size() << " other recents";
    }
    EXPECT_EQ(changed.count(), 2) << "the empty list at start is no change";
    list.setPaths(twelve);
    EXPECT_EQ(changed.count(), 2) << "the same list is no change";
}

TEST(RecentProjectList, ANewListIsToldAsTheRowsThatCameWentOrMoved) {
    test::AppFixture app;
    RecentProjectList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QString a = QStringLiteral("/work/a");
    const QString b = QStringLiteral("/work/b");
    const QString c = QStringLiteral("/work/c");
    const QString d = QStringLiteral("/work/d");
    list.setPaths({a, b, c});
    QSignalSpy inserted(&list, &RecentProjectList::rowsInserted);
    QSignalSpy removed(&list, &RecentProjectList::rowsRemoved);
    QSignalSpy moved(&list, &RecentProjectList::rowsMoved);
    QSignalSpy reset(&list, &RecentProjectList::modelReset);
    struct Case {
        const char* what;
        QStringList paths;
        int inserts;
        int removes;
        int moves;
    };
    const Case cases[] = {
        {"a folder opened from the list comes first", {c, a, b}, 0, 0, 1},
        {"a new folder", {d, c, a, b}, 1, 0, 0},
        {"one forgotten", {d, c, b}, 0, 1, 0},
        {"the same list", {d, c, b}, 0, 0, 0},
    };
    for (const auto& step : cases) {
        inserted.clear();
        removed.clear();
        moved.clear();
        list.setPaths(step.paths);
        EXPECT_EQ(inserted.count(), step.inserts) << step.what;
        EXPECT_EQ(removed.count(), step.removes) << step.what;
        EXPECT_EQ(moved.count(), step.moves) << step.what;
        for (int row = 0; row < step.paths.size(); ++row) {
            EXPECT_EQ(list.data(list.index(row), RecentProjectList::PathRole).toString(), step.paths[row]) << step.what;
        }
    }
    EXPECT_EQ(reset.count(), 0);
}

TEST(RecentProjectList, RowsShowTheFolderNameWithItsSwatchAndKeepThePathVerbatim) {
    struct Case {
        std::string path;
        std::string name;
    };
    for (const Case& c : std::vector<Case>{{"/home/ada/Weather", "Weather"},
                                           {"/home/ada/Weather/", "Weather"},
                                           {"/home/ada/Weather//", "Weather"},
                                           {"/srv/<b>bold & co", "<b>bold & co"},
                                           {"/", "/"},
                                           {"relative", "relative"}}) {
        EXPECT_EQ(RecentProjectList::folderName(c.path), c.name) << c.path;
    }

    test::AppFixture app;
    RecentProjectList list;
    list.setPaths({QStringLiteral("/a/Weather/"), QStringLiteral("/b/Weather")});
    for (int row = 0; row < 2; ++row) {
        QModelIndex at = list.index(row);
        EXPECT_EQ(list.data(at, RecentProjectList::NameRole).toString(), QStringLiteral("Weather"));
        EXPECT_EQ(list.data(at, RecentProjectList::SwatchRole).value<QColor>(), Swatches::color("Weather"))
            << "same name, same swatch, whatever the folder";
    }
    EXPECT_EQ(list.data(list.index(0), RecentProjectList::PathRole).toString(), QStringLiteral("/a/Weather/"));
    EXPECT_FALSE(list.data(list.index(2), RecentProjectList::PathRole).isValid());
}

// A folder whose name is not UTF-8 and the folder whose name reads like it are two rows: each
// keeps its path (in its PathText form, which opens it), shows U+FFFD for the bytes of no letter,
// and takes its swatch from its own name's bytes, as the open project does.
TEST(RecentProjectList, AFolderWhoseNameIsNotUTF8KeepsItsBytes) {
    test::AppFixture app;
    RecentProjectList list;
    const std::string odd = "/srv/Sunrise-\xff\xfe";
    const std::string twin = "/srv/Sunrise-\xef\xbf\xbd\xef\xbf\xbd";
    list.setPaths({PathText::of(odd), PathText::of(twin)});
    ASSERT_EQ(list.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const std::string& path = row == 0 ? odd : twin;
        const QModelIndex at = list.index(row);
        EXPECT_EQ(PathText::path(list.data(at, RecentProjectList::PathRole).toString()), std::filesystem::path(path)) << row;
        EXPECT_EQ(list.data(at, RecentProjectList::ShownPathRole).toString(), QStringLiteral("/srv/Sunrise-\uFFFD\uFFFD"));
        EXPECT_EQ(list.data(at, RecentProjectList::NameRole).toString(), QStringLiteral("Sunrise-\uFFFD\uFFFD"));
        EXPECT_EQ(list.data(at, RecentProjectList::SwatchRole).value<QColor>(),
                  Swatches::color(RecentProjectList::folderName(path)));
    }
}

} // namespace
} // namespace korvanta::app
