/*
 * Feeds a ChipListModel one list after another and checks that its signals describe just the
 * difference between them. Each step starts from the rows the step before left, so the order of
 * the table matters. The counts are of signals, and a row added, removed or changed has a signal
 * of its own: the first step adds three chips and expects three inserts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/Options/ChipListModel.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

// The title follows from the id, so two chips with the same id can differ only in `on`.
OptionChip chip(std::string id, bool on = false) {
    OptionChip made;
    made.id = id;
    made.title = "Title " + id;
    made.on = on;
    return made;
}

// Reads through `data` rather than `chips`, so the check covers what a view would be given.
std::vector<std::string> ids(const ChipListModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) {
        out.push_back(model.data(model.index(row), ChipListModel::chipId).toString().toStdString());
    }
    return out;
}

} // namespace

// Every change of the list arrives as the rows removed, moved, inserted and the roles changed;
// never as a reset.
TEST(ChipListModel, TellsExactlyWhatChanged) {
    test::AppFixture app;
    ChipListModel model;
    // Checks the model's signals and rows against the rules of QAbstractItemModel at each change,
    // and aborts the run on a breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    struct Step {
        std::vector<OptionChip> chips;
        int inserts, removes, moves, changes;
    };
    // Moving the on mark from a to b changes two rows. Taking c from last to first is one move,
    // not a remove and an insert. Going from c, a, b to n, c removes a and b, inserts n and
    // changes c, which turns on.
    const std::vector<Step> steps = {
        {{chip("a", true), chip("b"), chip("c")}, 3, 0, 0, 0},
        {{chip("a"), chip("b", true), chip("c")}, 0, 0, 0, 2},
        {{chip("a"), chip("b", true), chip("c")}, 0, 0, 0, 0},
        {{chip("a"), chip("x"), chip("b", true), chip("c")}, 1, 0, 0, 0},
        {{chip("a"), chip("b", true), chip("c")}, 0, 1, 0, 0},
        {{chip("c"), chip("a"), chip("b", true)}, 0, 0, 1, 0},
        {{chip("n"), chip("c", true)}, 1, 2, 0, 1},
        {{}, 0, 2, 0, 0},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        inserts.clear();
        removes.clear();
        moves.clear();
        changes.clear();
        model.set(steps[i].chips);
        std::vector<std::string> expected;
        for (const auto& c : steps[i].chips) {
            expected.push_back(c.id);
        }
        EXPECT_EQ(ids(model), expected) << "step " << i;
        EXPECT_EQ(model.chips(), steps[i].chips) << "step " << i;
        EXPECT_EQ(inserts.count(), steps[i].inserts) << "step " << i;
        EXPECT_EQ(removes.count(), steps[i].removes) << "step " << i;
        EXPECT_EQ(moves.count(), steps[i].moves) << "step " << i;
        EXPECT_EQ(changes.count(), steps[i].changes) << "step " << i;
    }
    // This spy is not cleared between steps, so it covers the whole run.
    EXPECT_EQ(resets.count(), 0);
}
