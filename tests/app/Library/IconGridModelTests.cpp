#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "tests/app/Support/EventLoop.hpp"
#include "app/Library/IconGridModel.hpp"

namespace korvanta::app {
namespace {

GridCell icon(const std::string& id, const std::string& title = "") {
    GridCell cell;
    cell.kind = GridCell::Kind::icon;
    cell.key = "icon:" + id;
    cell.id = id;
    cell.title = title.empty() ? id : title;
    return cell;
}

std::vector<std::string> keys(const IconGridModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) {
        out.push_back(model.index(row).data(IconGridModel::KeyRole).toString().toStdString());
    }
    return out;
}

std::vector<std::string> keysOf(const std::vector<GridCell>& cells) {
    std::vector<std::string> out;
    for (const auto& cell : cells) {
        out.push_back(cell.key);
    }
    return out;
}

class IconGridModelTest : public ::testing::Test {
protected:
    test::AppFixture app;
    IconGridModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(IconGridModelTest, UpdatesByKeyWithoutResetting) {
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    // A table of successive lists: each reaches exactly its order.
    const std::vector<std::vector<GridCell>> steps = {
        {icon("a"), icon("b"), icon("c"), icon("d")},
        {icon("b"), icon("c"), icon("d")},                       // the first goes
        {icon("d"), icon("b"), icon("c")},                       // one moves up
        {icon("e"), icon("d"), icon("b"), icon("c"), icon("f")}, // new ones at both ends
        {icon("c"), icon("f"), icon("e")},                       // removals and moves together
        {},
        {icon("x"), icon("x"), icon("y")},                       // a repeated key keeps its first cell
    };
    for (const auto& step : steps) {
        model.setCells(step);
        std::vector<std::string> want = keysOf(step);
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(keys(model), want);
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(inserts.count(), 0);
    EXPECT_GT(removals.count(), 0);
    EXPECT_GT(moves.count(), 0);
}

TEST_F(IconGridModelTest, TellsOnlyTheRolesThatChanged) {
    model.setCells({icon("a"), icon("b"), icon("c")});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

    // The same cells again: nothing is said.
    model.setCells({icon("a"), icon("b"), icon("c")});
    EXPECT_EQ(changed.count(), 0);

    GridCell checked = icon("b");
    checked.checked = true;
    model.setCells({icon("a"), checked, icon("c", "Sea")});
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{IconGridModel::CheckedRole});
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 2);
    EXPECT_EQ(changed[1][2].value<QList<int>>(), (QList<int>{IconGridModel::TitleRole, Qt::DisplayRole}));
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(removals.count(), 0);
    EXPECT_TRUE(model.index(1).data(IconGridModel::CheckedRole).toBool());
    EXPECT_EQ(model.index(2).data(IconGridModel::TitleRole).toString(), "Sea");
}

TEST_F(IconGridModelTest, CountFollowsTheRows) {
    QSignalSpy count(&model, &IconGridModel::countChanged);
    model.setCells({icon("a"), icon("b")});
    model.setCells({icon("b"), icon("a")});
    model.setCells({icon("b")});
    EXPECT_EQ(count.count(), 2);
    EXPECT_EQ(model.count(), 1);
}

} // namespace
} // namespace korvanta::app
