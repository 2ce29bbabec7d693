// The chat column over a real project and its chats: which transcripts stay built as pages change.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/App/ChatColumn.hpp"
#include "app/Chat/AgentSession.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

// Sets up three sets, one more than the two transcripts the column keeps, and turns the column's
// rows into short strings to compare.
class ChatColumnTest : public test::ProjectFixture {
protected:
    // The set-001 used here exists before the first createSet, and the two sets created take the
    // next ids. All icons are added before the model is opened.
    std::unique_ptr<ProjectModel> openThreeSets() {
        addIcon("set-001", "a", 100);
        store->createSet("Second");
        addIcon("set-002", "b", 200);
        store->createSet("Third");
        addIcon("set-003", "c", 300);
        return openLoaded();
    }

    // The set ids of the column's transcripts in drawing order, the active one marked with "*".
    static std::vector<std::string> shown(const ChatColumn& column) {
        std::vector<std::string> out;
        for (int row = 0; row < column.rowCount(); ++row) {
            const auto index = column.index(row);
            // The cast gives null for a row that holds no AgentSession, and the next line relies
            // on there being one.
            auto* session = qobject_cast<AgentSession*>(column.data(index, ChatColumn::agentRole).value<QObject*>());
            out.push_back(session->scope().setID() + (column.data(index, ChatColumn::activeRole).toBool() ? "*" : ""));
        }
        return out;
    }
};

TEST_F(ChatColumnTest, KeepsTheTwoLatestChatsBuiltAndTellsOnlyWhatChanged) {
    auto model = openThreeSets();
    ChatColumn column;
    // Checks the model's signals and indexes on each change and aborts the run on a broken rule,
    // which the spies' plain counts would not notice.
    QAbstractItemModelTester tester(&column, QAbstractItemModelTester::FailureReportingMode::Fatal);
    column.setProjectObject(model.get());
    EXPECT_EQ(column.rowCount(), 0);
    EXPECT_FALSE(column.scoped());

    // The spies are made after the project is set, so they count only what the steps cause.
    QSignalSpy inserted(&column, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&column, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&column, &QAbstractItemModel::modelReset);

    struct Step {
        std::string show;
        std::vector<std::string> shown;
        int inserted;
        int removed;
    };
    // Each step starts from the state the one before left. Showing set-003 for the first time
    // inserts its row and removes set-001, the chat longest out of use. Going back moves just the
    // active mark: the rows keep their order, so set-002 stays in front of set-003.
    const std::vector<Step> steps{
        {"set-001", {"set-001*"}, 1, 0},
        {"set-002", {"set-001", "set-002*"}, 1, 0},
        {"set-003", {"set-002", "set-003*"}, 1, 1},
        // Back to a kept chat builds nothing.
        {"set-002", {"set-002*", "set-003"}, 0, 0},
        {"set-003", {"set-002", "set-003*"}, 0, 0},
        // The library has no chat: the last chat stays built, inactive.
        {"", {"set-002", "set-003"}, 0, 0},
        {"set-003", {"set-002", "set-003*"}, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("show " + step.show);
        inserted.clear();
        removed.clear();
        model->show(step.show.empty() ? Route::library() : Route::ofSet(step.show));
        EXPECT_EQ(shown(column), step.shown);
        EXPECT_EQ(inserted.size(), step.inserted);
        EXPECT_EQ(removed.size(), step.removed);
        EXPECT_EQ(column.scoped(), !step.show.empty());
        ASSERT_NE(column.current(), nullptr);
        // In the library the last chat, set-003, is still the current one, although scoped is
        // false and the hub has no visible chat.
        EXPECT_EQ(column.current(), hub->conversations().at(agent::ConversationScope::set(
                                        step.show.empty() ? "set-003" : step.show)));
        EXPECT_EQ(hub->visible(), step.show.empty() ? std::nullopt
                                                    : std::optional(agent::ConversationScope::set(step.show)));
    }
    // A reset would make a view build its kept transcripts anew.
    EXPECT_EQ(reset.size(), 0);
}

TEST_F(ChatColumnTest, ANewSessionGetsAFreshTranscriptAndTheOtherChatStays) {
    auto model = openThreeSets();
    ChatColumn column;
    QAbstractItemModelTester tester(&column, QAbstractItemModelTester::FailureReportingMode::Fatal);
    column.setProjectObject(model.get());
    model->show(Route::ofSet("set-001"));
    model->show(Route::ofSet("set-002"));
    auto* second = qobject_cast<AgentSession*>(column.current());
    ASSERT_NE(second, nullptr);
    QSignalSpy removed(&column, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&column, &QAbstractItemModel::rowsInserted);
    second->newSession();
    EXPECT_EQ(shown(column), (std::vector<std::string>{"set-001", "set-002*"}));
    ASSERT_EQ(removed.size(), 1);
    // Argument 1 of rowsRemoved is the first row removed. Here that is row 1, set-002, so the row
    // of set-001 was left alone.
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(inserted.size(), 1);
    // The session object is the same as before; its row was taken out and put back so that a view
    // builds a new transcript for it.
    EXPECT_EQ(column.current(), second);
}

} // namespace
} // namespace korvanta::app
