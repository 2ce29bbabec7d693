/*
 * Checks the chat's row list without any view: how streamed text, tool calls, request cards and
 * whole messages become rows, and what each change reports. A recorder set as the observer logs
 * the reports, and take() empties that log so that each check covers only what came since the last
 * one. Rows are found by block number, tool id or request id, while reports speak of positions, so
 * the list has to keep both in step when rows are removed. Ending a turn closes whatever is still
 * open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/Conversation/AgentMessage.hpp"
#include "app/Chat/ChatRows.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::AgentBlock;
using agent::AgentMessage;

namespace {

// Records every report as "+N" (inserted), "~N" (changed) or "reset".
class Recorder : public ChatRows::Observer {
public:
    void inserted(std::size_t index) override { log.push_back("+" + std::to_string(index)); }
    void changed(std::size_t index) override { log.push_back("~" + std::to_string(index)); }
    void reset() override { log.push_back("reset"); }
    // A removal is logged as "-N", where N is the place the row had before it went.
    void removed(std::size_t index) override { log.push_back("-" + std::to_string(index)); }
    // Hands over the log and leaves an empty one behind; a call whose result is dropped serves to
    // forget the reports of the setup.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

// The id is that of the request. Tests pass the same one to addRequest(), so that the card and the
// list of open requests agree.
agent::PermissionRequest bash(const std::string& id) {
    return agent::PermissionRequest{id, "Bash", agent::JSONValue::Object{{"command", "ls"}}};
}

PreparedMessage assistant(std::string uuid, std::vector<AgentBlock> blocks) {
    return PreparedMessage(AgentMessage{std::move(uuid), AgentMessage::Role::assistant, std::move(blocks), std::nullopt},
                           "/p", "korvanta");
}

PreparedMessage user(std::string uuid, std::string text) {
    return PreparedMessage(
        AgentMessage{std::move(uuid), AgentMessage::Role::user, {AgentBlock::text(std::move(text))}, std::nullopt}, "/p",
        "korvanta");
}

class ChatRowsTest : public ::testing::Test {
protected:
    void SetUp() override { rows.setObserver(&recorder); }
    const AgentRow::Kind& at(std::size_t index) const { return rows.rows().at(index).kind; }

    ChatRows rows;
    Recorder recorder;
};

} // namespace

TEST_F(ChatRowsTest, RowsKeepTheirIdsAndEveryChangeIsReportedForItsRow) {
    EXPECT_EQ(rows.append(AgentRow::Kind::notice("one")), 0u);
    EXPECT_EQ(rows.append(AgentRow::Kind::notice("two")), 1u);
    EXPECT_EQ(rows.rows()[1].id(), "r1");
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"+0", "+1"}));

    rows.clear();
    EXPECT_TRUE(rows.empty());
    rows.append(AgentRow::Kind::notice("again"));
    EXPECT_EQ(rows.rows()[0].id(), "r0") << "a cleared chat numbers its rows afresh";
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"reset", "+0"}));

    // Given rows: the next id follows them.
    rows.assign({AgentRow("r0", AgentRow::Kind::user("hi")), AgentRow("r1", AgentRow::Kind::text("hello", false))});
    EXPECT_EQ(rows.rows()[rows.append(AgentRow::Kind::notice("n"))].id(), "r2");
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"reset", "+2"}));
}

TEST_F(ChatRowsTest, StreamedTextCollectsUntilFlushedAndTheTurnEndClosesIt) {
    rows.startText(0);
    rows.startTool("tool-1", "Bash");
    // A second start with the same tool id finds the existing row and adds none, which leaves two
    // rows: the text and the tool.
    rows.startTool("tool-1", "Bash");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.addDelta(0, "Hel"));
    EXPECT_TRUE(rows.addDelta(0, "lo"));
    EXPECT_FALSE(rows.addDelta(1, "lost")) << "block 1 has no live text row";
    // Both deltas were accepted but the row still shows nothing; they are held back until flush(),
    // which writes "Hello" in one go and so sends one report, not two.
    EXPECT_EQ(at(0), AgentRow::Kind::text("", true));
    recorder.take();
    EXPECT_TRUE(rows.flush());
    EXPECT_FALSE(rows.flush());
    EXPECT_EQ(at(0), AgentRow::Kind::text("Hello", true));
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"~0"});

    rows.addDelta(0, "!");
    // Text that was not flushed yet is not lost: the "!" gets into the row before it closes. Row 0
    // is reported twice and the failed tool once, in that order.
    rows.endTurn(true);
    EXPECT_EQ(at(0), AgentRow::Kind::text("Hello!", false));
    EXPECT_EQ(at(1).as<ToolCall>()->state, ToolCall::State::failed) << "an interrupted turn fails its running tools";
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"~0", "~0", "~1"}));
    // The block has no live row after the turn ends, so a late delta is refused and not appended
    // to the finished text.
    EXPECT_FALSE(rows.addDelta(0, "late"));
}

TEST_F(ChatRowsTest, CardsTakeOneAnswerAndOpenOnesAreWithdrawn) {
    rows.addRequest("p1", AgentRow::Kind::permission(PermissionCard{bash("p1")}));
    agent::QuestionRequest question{"q1", std::nullopt, {agent::QuestionRequest::Question{"Which?", "Pick", {}}}, {}};
    rows.addRequest("q1", AgentRow::Kind::question(QuestionCard{question}));
    rows.addRequest("p2", AgentRow::Kind::permission(PermissionCard{bash("p2")}));
    EXPECT_EQ(rows.openRequests(), (std::set<std::string>{"p1", "p2", "q1"}));
    recorder.take();

    auto answered = rows.answer("p1", PermissionCard::Answer::denied);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->requestID, "p1");
    EXPECT_FALSE(rows.answer("p1", PermissionCard::Answer::allowed)) << "one answer per card";
    EXPECT_FALSE(rows.answer("q1", PermissionCard::Answer::allowed)) << "a question takes no permission answer";
    EXPECT_FALSE(rows.answer("none", PermissionCard::Answer::allowed));
    EXPECT_FALSE(rows.withdraw("p1")) << "an answered card stays answered";
    EXPECT_EQ(at(0).as<PermissionCard>()->answer, PermissionCard::Answer::denied);

    EXPECT_TRUE(rows.withdraw("q1"));
    EXPECT_EQ(at(1).as<QuestionCard>()->answer, QuestionCard::Answer::withdrawn());
    // Being withdrawn counts as an answer, so a later one is refused just as it is for a card the
    // user answered.
    EXPECT_FALSE(rows.answer("q1", QuestionCard::Answer::declined()));
    EXPECT_EQ(rows.openRequests(), std::set<std::string>{"p2"});

    rows.endTurn(false);
    EXPECT_EQ(at(2).as<PermissionCard>()->answer, PermissionCard::Answer::withdrawn);
    EXPECT_TRUE(rows.openRequests().empty());
    // One report per card: the refused answers and the refused withdrawal above left the rows
    // alone and sent nothing. The last entry is p2, which the end of the turn withdrew.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"~0", "~1", "~2"}));
}

TEST_F(ChatRowsTest, MessagesFoldIntoTheRows) {
    // A live message completes the streaming row and fills in the tool row of its block.
    rows.startText(0);
    rows.startTool("t1", "Bash");
    // The text block takes over the streaming row and the tool block finds its row by the id t1,
    // so no row is added; the summary, empty until now, comes from the tool's input.
    rows.absorb(assistant("a1", {AgentBlock::text("Done."),
                                 AgentBlock::toolUse("t1", "Bash", agent::JSONValue::Object{{"command", "ls"}})}),
                true);
    EXPECT_EQ(at(0), AgentRow::Kind::text("Done.", false));
    EXPECT_FALSE(at(1).as<ToolCall>()->summary.empty());
    // The result arrives in a message of its own and is matched by the tool id alone.
    rows.absorb(assistant("a2", {AgentBlock::toolResult("t1", "ok", false)}), true);
    EXPECT_EQ(at(1).as<ToolCall>()->result, "ok");
    EXPECT_EQ(at(1).as<ToolCall>()->state, ToolCall::State::done);
    // A live prompt adds nothing (its row was shown when it was sent); a history one does.
    rows.absorb(user("u1", "Draw a sun"), true);
    EXPECT_EQ(rows.size(), 2u);
    rows.absorb(user("u2", "Draw a moon"), false);
    EXPECT_EQ(at(2), AgentRow::Kind::user("Draw a moon"));
    // The live prompt u1 added no row but is remembered all the same, so known() can't be used to
    // tell whether a message has a row.
    EXPECT_TRUE(rows.known("a1") && rows.known("u1") && rows.known("u2"));

    // A history tool call never stays running.
    rows.absorb(assistant("a3", {AgentBlock::toolUse("t2", "Read", agent::JSONValue::Object{})}), false);
    // Absorbing a call leaves it running even from history, since its result may follow in a later
    // message, as it did for t1. settleTools() then marks the leftover call done; it returns true
    // only if it changed something.
    EXPECT_EQ(at(3).as<ToolCall>()->state, ToolCall::State::running);
    EXPECT_TRUE(rows.settleTools());
    EXPECT_FALSE(rows.settleTools());
    EXPECT_EQ(at(3).as<ToolCall>()->state, ToolCall::State::done);
}

TEST_F(ChatRowsTest, TheLastRowTellsWhetherTheTurnIsLeftToTheAgent) {
    agent::QuestionRequest question{"q1", std::nullopt, {agent::QuestionRequest::Question{"Which?", "Pick", {}}}, {}};
    struct Case {
        const char* name;
        std::vector<AgentRow::Kind> rows;
        bool left;
    };
    // Only the last row decides: the streaming text in the final case would give false by itself,
    // but the notice below it makes it true. A card gives false while open and true after any
    // answer, declining included.
    const std::vector<Case> cases{
        {"no rows", {}, true},
        {"a user row", {AgentRow::Kind::user("hi")}, true},
        {"a streaming text", {AgentRow::Kind::text("Hel", true)}, false},
        {"a finished text", {AgentRow::Kind::text("Hello", false)}, true},
        {"an open permission card", {AgentRow::Kind::permission(PermissionCard{bash("p1")})}, false},
        {"an answered permission card",
         {AgentRow::Kind::permission(PermissionCard{bash("p1"), PermissionCard::Answer::allowed})}, true},
        {"an open question card", {AgentRow::Kind::question(QuestionCard{question})}, false},
        {"a declined question card", {AgentRow::Kind::question(QuestionCard{question, QuestionCard::Answer::declined()})}, true},
        {"a notice after a streaming text", {AgentRow::Kind::text("Hel", true), AgentRow::Kind::notice("n")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows.clear();
        for (const auto& kind : c.rows) {
            // The cards are appended as plain rows and not through addRequest(), so the result has
            // to come from the row's content and not from the list of open requests.
            rows.append(kind);
        }
        EXPECT_EQ(rows.leftToAgent(), c.left);
    }
}

TEST_F(ChatRowsTest, ATakenOutRowTakesItsBookkeepingAndTheOthersFollow) {
    rows.append(AgentRow::Kind::notice("gone soon"));  // r0
    rows.startTool("tool-1", "Bash");                   // r1
    rows.addRequest("p1", AgentRow::Kind::permission(PermissionCard{bash("p1")}));  // r2
    rows.startText(0);                                  // r3
    rows.addDelta(0, "Hel");
    recorder.take();

    rows.replace(0, AgentRow::Kind::notice("replaced"));
    EXPECT_EQ(at(0), AgentRow::Kind::notice("replaced"));
    EXPECT_EQ(rows.rows()[0].id(), "r0") << "a replaced row keeps its id";
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"~0"});

    // Each later row moves up by one, and the places remembered for tool-1, p1 and block 0 must
    // move along, from 1, 2 and 3 to 0, 1 and 2. If they didn't, the held "Hel" and the answer
    // would reach the wrong rows.
    rows.remove(0);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"-0"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.rows()[0].id(), "r1");
    // The tool, the card and the streaming text are found at their new places.
    EXPECT_TRUE(rows.flush());
    EXPECT_EQ(at(2), AgentRow::Kind::text("Hel", true));
    EXPECT_TRUE(rows.answer("p1", PermissionCard::Answer::allowed));
    EXPECT_EQ(at(1).as<PermissionCard>()->answer, PermissionCard::Answer::allowed);
    rows.startTool("tool-1", "Bash");
    EXPECT_EQ(rows.size(), 3u) << "the tool's row is still known";

    // A card's row taken out is no longer open; a row past the end is nothing to take.
    rows.addRequest("p2", AgentRow::Kind::permission(PermissionCard{bash("p2")}));
    rows.remove(3);
    EXPECT_TRUE(rows.openRequests().empty());
    EXPECT_FALSE(rows.answer("p2", PermissionCard::Answer::allowed));
    recorder.take();
    rows.remove(7);
    EXPECT_TRUE(recorder.take().empty());
    // The numbers r0 to r4 are used up although two of those rows are gone, so the next is r5.
    // Only clearing the chat starts again at r0.
    EXPECT_EQ(rows.rows()[rows.append(AgentRow::Kind::notice("next"))].id(), "r5") << "ids are never reused";
}
