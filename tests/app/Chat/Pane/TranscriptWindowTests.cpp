#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include "app/Chat/Pane/TranscriptWindow.hpp"

using namespace korvanta::app;

namespace {

QStringList numbered(int from, int count) {
    QStringList rows;
    for (int i = from; i < from + count; ++i) {
        rows << QString::number(i);
    }
    return rows;
}

QString first(const TranscriptWindow& window) { return window.index(0, 0).data().toString(); }
QString last(const TranscriptWindow& window) { return window.index(window.rowCount() - 1, 0).data().toString(); }

} // namespace

TEST(TranscriptWindow, ShowsTheLastRowsUntilTheLimitRises) {
    QStringListModel rows(numbered(0, 350));
    TranscriptWindow window;
    QAbstractItemModelTester tester(&window, QAbstractItemModelTester::FailureReportingMode::Fatal);
    window.setSource(&rows);
    EXPECT_EQ(window.hidden(), 50);
    EXPECT_EQ(window.rowCount(), 300);
    EXPECT_EQ(first(window), "50");
    EXPECT_EQ(last(window), "349");

    // "Show earlier": the 50 older rows come in above, without a reset.
    QSignalSpy resets(&window, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
    window.setLimit(600);
    EXPECT_EQ(window.hidden(), 0);
    EXPECT_EQ(window.rowCount(), 350);
    EXPECT_EQ(first(window), "0");
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 49);

    // Exactly the limit: everything shows, nothing is hidden.
    QStringListModel exact(numbered(0, 300));
    TranscriptWindow full;
    full.setSource(&exact);
    EXPECT_EQ(full.hidden(), 0);
    EXPECT_EQ(full.rowCount(), 300);
}

TEST(TranscriptWindow, ARowPastTheLimitLetsTheOldestShownGo) {
    QStringListModel rows(numbered(0, 300));
    TranscriptWindow window;
    QAbstractItemModelTester tester(&window, QAbstractItemModelTester::FailureReportingMode::Fatal);
    window.setSource(&rows);
    QSignalSpy resets(&window, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&window, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);

    rows.insertRows(300, 1);
    rows.setData(rows.index(300), "300");
    EXPECT_EQ(window.hidden(), 1);
    EXPECT_EQ(window.rowCount(), 300);
    EXPECT_EQ(first(window), "1");
    EXPECT_EQ(last(window), "300");
    // The new row comes in at the end first, then the oldest shown one goes.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 300);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0);
    // The row's text is passed on as a change of that row only.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 299);

    // A row going away from the source brings the one above the window back.
    rows.removeRows(300, 1);
    EXPECT_EQ(window.hidden(), 0);
    EXPECT_EQ(first(window), "0");
    EXPECT_EQ(last(window), "299");
    EXPECT_EQ(resets.count(), 0);
}
