/*
 * Compares transcript rows, and the cards, packages and tasks that go with them, as plain values,
 * mostly by changing one field of a copy and expecting inequality. The helpers build fresh values
 * on each call, so equality has to come from contents and not from a shared object. The last two
 * tests edit a row through the pointer that as() returns while its id stays, and check which field
 * gives packages and tasks their identity.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"

using namespace korvanta::app;
using korvanta::agent::BackgroundTask;
using korvanta::agent::JSONValue;
using korvanta::agent::PermissionRequest;
using korvanta::agent::QuestionRequest;
using korvanta::agent::TaskOutcome;

namespace {

// Leaves the suggestions unset, which the equality test relies on when it sets them to an empty
// array and expects a difference.
PermissionRequest permission() {
    PermissionRequest request;
    request.requestID = "req-1";
    request.toolName = "Bash";
    request.input = JSONValue(JSONValue::Object{{"command", "make"}});
    request.toolUseID = "toolu_1";
    return request;
}

QuestionRequest question() {
    QuestionRequest request;
    request.requestID = "req-2";
    request.questions = {{"Which colour?", "Colour", {{"Red", "warm"}, {"Blue", "cold"}}, false, true}};
    return request;
}

// One value of every kind, each different from the others.
std::vector<AgentRow::Kind> everyKind() {
    // Running with no result yet: the starting state from which the tests below derive finished
    // and failed calls.
    ToolCall call{"Bash", "make", "make", std::nullopt, ToolCall::State::running};
    TurnFooter footer;
    footer.durationMs = 1200;
    return {
        AgentRow::Kind::user("Make it blue", {"Sun"}),
        AgentRow::Kind::text("Done.", false),
        AgentRow::Kind::tool(call),
        AgentRow::Kind::permission({permission(), std::nullopt}),
        AgentRow::Kind::question({question(), std::nullopt}),
        AgentRow::Kind::notice("Stopped"),
        AgentRow::Kind::builds({BuiltPackage{"/p/a.icon", "set-001", "sun", "main"}}),
        AgentRow::Kind::footer(footer),
    };
}

} // namespace

TEST(AgentRowTest, KindsOfDifferentCasesDiffer) {
    // The order of this list matters, because each position is compared with the variant's index
    // below.
    const auto kinds = everyKind();
    for (std::size_t a = 0; a < kinds.size(); ++a) {
        for (std::size_t b = 0; b < kinds.size(); ++b) {
            // Both loops cover the full range, so each pair is compared in both directions and
            // each value with itself: 8 x 8 = 64 comparisons.
            EXPECT_EQ(kinds[a] == kinds[b], a == b) << a << " " << b;
        }
        // A new kind has to be added to everyKind() at the place it has in the variant, or the
        // indexes from there on stop matching.
        EXPECT_EQ(kinds[a].value.index(), a);
    }
}

TEST(AgentRowTest, EveryStoredFieldTakesPartInEquality) {
    const AgentRow row("r0", AgentRow::Kind::text("Hi", true));
    EXPECT_EQ(row, AgentRow("r0", AgentRow::Kind::text("Hi", true)));
    EXPECT_NE(row, AgentRow("r1", AgentRow::Kind::text("Hi", true)));
    EXPECT_NE(row, AgentRow("r0", AgentRow::Kind::text("Hi", false)));
    EXPECT_NE(row, AgentRow("r0", AgentRow::Kind::text("Hi!", true)));

    // The order of the names counts, and an empty list is not the same as a list holding one empty
    // name.
    EXPECT_NE(AgentRow::Kind::user("a", {"Sun", "Moon"}), AgentRow::Kind::user("a", {"Moon", "Sun"}));
    EXPECT_NE(AgentRow::Kind::user("a", {}), AgentRow::Kind::user("a", {""}));
    // A notice without a second text differs from one whose second text is empty.
    EXPECT_NE(AgentRow::Kind::notice("a"), AgentRow::Kind::notice("a", ""));
    EXPECT_NE(AgentRow::Kind::notice("a", "x"), AgentRow::Kind::notice("a", "y"));

    ToolCall call{"Bash", "make", "make", std::nullopt, ToolCall::State::running};
    ToolCall done = call;
    // The state stays running here, so the two calls differ just in having no result against
    // having an empty one.
    done.result = "";
    EXPECT_NE(AgentRow::Kind::tool(call), AgentRow::Kind::tool(done));
    ToolCall failed = done;
    failed.state = ToolCall::State::failed;
    EXPECT_NE(AgentRow::Kind::tool(done), AgentRow::Kind::tool(failed));

    PermissionCard open{permission(), std::nullopt};
    PermissionCard allowed{permission(), PermissionCard::Answer::allowed};
    PermissionCard always{permission(), PermissionCard::Answer::alwaysAllowed};
    EXPECT_NE(open, allowed);
    EXPECT_NE(allowed, always);
    PermissionCard otherInput = open;
    // One trailing space is enough: the input is compared exactly, without trimming.
    otherInput.request.input = JSONValue(JSONValue::Object{{"command", "make "}});
    EXPECT_NE(open, otherInput);
    PermissionCard otherSuggestions = open;
    otherSuggestions.request.suggestions = JSONValue(JSONValue::Array{});
    EXPECT_NE(open, otherSuggestions);

    QuestionCard asked{question(), std::nullopt};
    QuestionCard answered{question(), QuestionCard::Answer::answered({QuestionRequest::Answer::text("Red")})};
    // The same label given as a text and as a one-element list makes two different answers.
    QuestionCard answeredList{question(), QuestionCard::Answer::answered({QuestionRequest::Answer::list({"Red"})})};
    QuestionCard declined{question(), QuestionCard::Answer::declined()};
    QuestionCard withdrawn{question(), QuestionCard::Answer::withdrawn()};
    const std::vector<QuestionCard> cards = {asked, answered, answeredList, declined, withdrawn};
    for (std::size_t a = 0; a < cards.size(); ++a) {
        for (std::size_t b = 0; b < cards.size(); ++b) {
            EXPECT_EQ(cards[a] == cards[b], a == b);
        }
    }
    QuestionCard otherOption = asked;
    // Changes "cold" to "cool" three levels down, so equality has to reach into each option of the
    // stored request.
    otherOption.request.questions[0].options[1].description = "cool";
    EXPECT_NE(asked, otherOption);

    // Both packages share one path, and so one id(), yet differ by direction: equality looks at
    // more than the identity.
    EXPECT_NE(AgentRow::Kind::builds({BuiltPackage{"/p/a.icon", "s", "a", "main"}}),
              AgentRow::Kind::builds({BuiltPackage{"/p/a.icon", "s", "a", "alt"}}));
}

TEST(AgentRowTest, KindChangesInPlaceWhileTheIdStays) {
    std::vector<AgentRow> rows;
    rows.emplace_back("r0", AgentRow::Kind::tool({"Read", "a.txt", "", std::nullopt, ToolCall::State::running}));
    // A copy taken before the edit. It has to keep the old state, or the inequality below would
    // compare the row with itself.
    const AgentRow before = rows[0];
    // as() gives a pointer into the row itself, so writing through it changes the stored call. For
    // a kind the row does not hold it gives null, as the last check shows.
    ToolCall* call = rows[0].kind.as<ToolCall>();
    ASSERT_NE(call, nullptr);
    call->result = "contents";
    call->state = ToolCall::State::done;
    EXPECT_EQ(rows[0].id(), "r0");
    EXPECT_NE(rows[0], before);
    EXPECT_EQ(rows[0].kind.as<AgentRow::Kind::Text>(), nullptr);
}

TEST(AgentRowTest, IdentitiesOfPackagesAndTasks) {
    BuiltPackage package{"/p/.korvanta/sets/s/icons/a/builds/main/a.icon", "s", "a", "main"};
    EXPECT_EQ(package.id(), package.url);

    // A fixed start time keeps the comparisons independent of the clock.
    const auto started = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    TaskActivity task{BackgroundTask{"t1", BackgroundTask::Kind::shell, "npm test"}, started};
    EXPECT_EQ(task.id(), "t1");
    TaskActivity later = task;
    later.activity = "Running";
    EXPECT_NE(task, later);
    // Starting again from the untouched task leaves one changed field per comparison; without it
    // the earlier difference would hide a field that equality ignores.
    later = task;
    later.outcome = TaskOutcome::completed;
    EXPECT_NE(task, later);
    later = task;
    // The smallest step tried: start times one microsecond apart already make two tasks different.
    later.started += std::chrono::microseconds(1);
    EXPECT_NE(task, later);
}
