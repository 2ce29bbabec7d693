/*
 * Checks the row model as a view sees it: which signals each change to the rows sends, and what
 * the roles return afterwards. The rows are changed directly; they report to the model set as
 * their observer, which passes each report on as a Qt signal that the tests log and compare in
 * order. Gaps depend on the row above, so a change to one row may also be told for the next. The
 * last test needs no signals and reads how a streaming text is split in two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractItemModelTester>

#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/ChatRows.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;

TEST(ChatRowModelTest, RowsReachTheViewsOneByOneAndPassTheModelChecks) {
    test::AppFixture app;
    ChatRows rows;
    // Added before the model exists, so this row is simply there when the model is built: the
    // count starts at 1 and the log holds no insertion for row 0.
    rows.append(AgentRow::Kind::user("Draw a sun"));
    ChatRowModel model(rows);
    rows.setObserver(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> log;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         log.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        log.push_back("change " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         log.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { log.push_back("reset"); });

    EXPECT_EQ(model.rowCount(), 1);
    // Starting the text inserts its row at once, but a delta alone only collects and reports
    // nothing; flush() then sends one change for the row. That is why three calls leave two
    // entries in the log.
    rows.startText(0);
    rows.addDelta(0, "Sunny");
    rows.flush();
    rows.append(AgentRow::Kind::notice("Done", "detail"));
    EXPECT_EQ(log, (std::vector<std::string>{"insert 1-1", "change 1-1", "insert 2-2"}));
    EXPECT_EQ(model.rowCount(), 3);

    struct Case {
        int row;
        std::string id;
        ChatRowModel::Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "r0", ChatRowModel::Kind::user, "Draw a sun"},
        {1, "r1", ChatRowModel::Kind::text, "Sunny"},
        {2, "r2", ChatRowModel::Kind::notice, "Done"},
    };
    for (const auto& c : cases) {
        const QModelIndex index = model.index(c.row);
        EXPECT_EQ(model.data(index, ChatRowModel::rowIDRole).toString().toStdString(), c.id);
        EXPECT_EQ(model.data(index, ChatRowModel::kindRole).value<ChatRowModel::Kind>(), c.kind);
        EXPECT_EQ(model.data(index, ChatRowModel::textRole).toString().toStdString(), c.text);
    }
    EXPECT_EQ(ChatRowModel::kindOf(AgentRow::Kind::footer(TurnFooter{})), ChatRowModel::Kind::footer);
    EXPECT_EQ(ChatRowModel::kindOf(AgentRow::Kind::tool(ToolCall{"Bash", "", ""})), ChatRowModel::Kind::tool);
    // Row 7 doesn't exist, so index() returns an invalid index and data() answers it with an
    // invalid QVariant.
    EXPECT_FALSE(model.data(model.index(7), ChatRowModel::rowIDRole).isValid());

    // A row taken out goes alone; the rows after it move up.
    log.clear();
    rows.remove(1);
    // The row that moved up has a new row before it: its gap is told again.
    EXPECT_EQ(log, (std::vector<std::string>{"remove 1-1", "change 1-1"}));
    EXPECT_EQ(model.rowCount(), 2);
    // The id belongs to the row and not to its place: the notice is now row 1 but is still r2.
    EXPECT_EQ(model.data(model.index(1), ChatRowModel::rowIDRole).toString().toStdString(), "r2");

    log.clear();
    // Clearing is told as one reset, not as a removal for each row.
    rows.clear();
    EXPECT_EQ(log, std::vector<std::string>{"reset"});
    EXPECT_EQ(model.rowCount(), 0);
    rows.setObserver(nullptr);
}

// The gap above each row follows from the row before it; when a card is answered the row after it
// hears of its new gap, and so does a row that moves up under another one.
TEST(ChatRowModelTest, EachRowSaysItsGapAndHearsWhenTheRowAboveChanges) {
    test::AppFixture app;
    ChatRows rows;
    const agent::PermissionRequest request{"q1", "Bash", agent::JSONValue::Object{{"command", "ls"}}};
    rows.append(AgentRow::Kind::user("Draw a sun"));
    rows.append(AgentRow::Kind::tool(ToolCall{.name = "Read"}));
    rows.append(AgentRow::Kind::tool(ToolCall{.name = "Write"}));
    rows.addRequest("q1", AgentRow::Kind::permission(PermissionCard{.request = request}));
    rows.append(AgentRow::Kind::tool(ToolCall{.name = "Bash"}));
    rows.append(AgentRow::Kind::footer(TurnFooter{}));
    ChatRowModel model(rows);
    rows.setObserver(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto gaps = [&] {
        std::vector<double> out;
        for (int row = 0; row < model.rowCount(); ++row) {
            out.push_back(model.data(model.index(row), ChatRowModel::gapRole).toDouble());
        }
        return out;
    };
    EXPECT_EQ(model.roleNames().value(ChatRowModel::gapRole), "gap");
    // The first row has no gap. The tool after the prompt gets 12, a tool after a tool 0, the open
    // card 12, the tool below that card 12 as well, and the footer 6.
    EXPECT_EQ(gaps(), (std::vector<double>{0, 12, 0, 12, 12, 6}));

    std::vector<std::pair<int, QList<int>>> told;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                         told.emplace_back(from.row(), roles);
                     });
    ASSERT_TRUE(rows.answer("q1", PermissionCard::Answer::allowed));
    // Once answered, the card is spaced like a tool line: its own gap falls from 12 to 0 and so
    // does that of the tool below it. The footer still follows a tool and keeps 6.
    EXPECT_EQ(gaps(), (std::vector<double>{0, 12, 0, 0, 0, 6}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].first, 3);
    EXPECT_TRUE(told[0].second.contains(ChatRowModel::answeredRole) && told[0].second.contains(ChatRowModel::gapRole));
    // The row below the card is told of its gap alone, and the footer isn't told at all, since the
    // row above it did not change.
    EXPECT_EQ(told[1], (std::pair<int, QList<int>>{4, {ChatRowModel::gapRole}}));

    told.clear();
    // Takes out the second tool, so the card moves up to row 2, under the first tool. Its gap was
    // 0 and stays 0, yet it is told again, because the row above it is a different one.
    rows.remove(2);
    EXPECT_EQ(gaps(), (std::vector<double>{0, 12, 0, 0, 6}));
    EXPECT_EQ(told, (std::vector<std::pair<int, QList<int>>>{{2, {ChatRowModel::gapRole}}}));
    rows.setObserver(nullptr);
}

// A streaming reply is drawn as what stands before its last blank line and the paragraph after
// it: stacked, the two must show the lines the whole text shows (the first keeps one of the two
// breaks), whatever breaks the text holds; the split is made on the text as shown.
TEST(ChatRowModelTest, AReplySplitsAtItsLastBlankLineIntoPartsThatStackToTheWholeText) {
    test::AppFixture app;
    struct Case {
        std::string text;
        QString settled;
        QString tail;
    };
    // The cut falls within the last pair of breaks: the first break stays at the end of the
    // settled part and the second belongs to neither. With three breaks in a row, "One\n\n\nTwo",
    // the last pair is the second and third, so "One\n\n" is settled and "Two" is the tail. In the
    // last case the colour sequences are gone before the cut is made.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"One line", "", "One line"},
        {"One\nline break", "", "One\nline break"},
        {"One\n\nTwo", "One\n", "Two"},
        {"One\n\nTwo\n\nThree", "One\n\nTwo\n", "Three"},
        {"One\n\n", "One\n", ""},
        {"One\n\n\nTwo", "One\n\n", "Two"},
        {"\n\nTwo", "\n", "Two"},
        {"Red \x1b[31mtext\x1b[0m\n\nPlain", "Red text\n", "Plain"},
    };
    for (const Case& c : cases) {
        // The row is complete before the model is built and never changes, so no observer is set
        // here.
        ChatRows rows;
        rows.append(AgentRow::Kind::text(c.text, true));
        ChatRowModel model(rows);
        const QString text = model.data(model.index(0), ChatRowModel::textRole).toString();
        const QString settled = model.data(model.index(0), ChatRowModel::settledRole).toString();
        const QString tail = model.data(model.index(0), ChatRowModel::tailRole).toString();
        EXPECT_EQ(settled, c.settled) << c.text;
        EXPECT_EQ(tail, c.tail) << c.text;
        // Stacking the two parts puts back the break that the cut left out. With nothing settled
        // there was no cut, and the tail alone has to be the whole text.
        EXPECT_EQ(settled.isEmpty() ? tail : settled + QLatin1Char('\n') + tail, text) << c.text;
    }
    const ChatRows none;
    const ChatRowModel empty(none);
    EXPECT_EQ(empty.roleNames().value(ChatRowModel::settledRole), "settled");
    EXPECT_EQ(empty.roleNames().value(ChatRowModel::tailRole), "tail");
}
