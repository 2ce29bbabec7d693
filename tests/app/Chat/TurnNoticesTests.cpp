/*
 * Feeds a TurnNotices and a ChatRows directly, with no session or agent process, and checks which
 * rows are left once a turn moves on. The tests report notices, warnings and held messages, then
 * let output arrive or close the turn with end or finish. State carries over between calls in the
 * TurnNotices object, while the rows live in the ChatRows handed to each call, so a test keeps one
 * pair together. Expected values mostly include row ids, which tells a row rewritten in place from
 * one removed and added again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Chat/TurnNotices.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

// Flattens each row to its id and notice text, and any row of another kind to its id and "other".
// A notice's detail is left out, so a test that depends on the detail has to check it some other
// way.
std::vector<std::string> texts(const ChatRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows.rows()) {
        if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
            out.push_back(row.id() + " " + notice->text);
        } else {
            out.push_back(row.id() + " other");
        }
    }
    return out;
}

// Passing nullopt as the text gives a failure with no words of its own, so there is nothing to
// compare a notice with.
agent::TurnResult failed(std::optional<std::string> text, std::optional<std::string> terminal = std::nullopt) {
    agent::TurnResult result;
    result.subtype = "failed";
    result.isError = true;
    result.text = std::move(text);
    result.terminalReason = std::move(terminal);
    return result;
}

// The message id is fixed, so two replies with the same text compare equal and a held message can
// be checked by value.
agent::AgentMessage reply(const std::string& text) {
    return agent::AgentMessage{"u1", agent::AgentMessage::Role::assistant, {agent::AgentBlock::text(text)}, std::nullopt};
}

} // namespace

TEST(TurnNotices, RetryingNoticesShareOneRowThatGoesWithOutputOrTheTurn) {
    struct Case {
        const char* name;
        bool byOutput;
    };
    for (const Case c : {Case{"output", true}, Case{"the turn's end", false}}) {
        SCOPED_TRACE(c.name);
        ChatRows rows;
        TurnNotices notices;
        rows.append(AgentRow::Kind::user("Draw a sun"));
        // Five retries, then a sixth after an unrelated notice, must all land in r1. The notice in
        // between takes r2 and does not break the link to the retry row.
        for (int n = 1; n <= 5; ++n) {
            notices.report(rows, "Reconnecting... " + std::to_string(n) + "/5", std::nullopt, true);
        }
        notices.report(rows, "Falling back from WebSockets", std::nullopt, false);
        notices.report(rows, "Reconnecting... waiting for network", std::nullopt, true);
        EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 other", "r1 Reconnecting... waiting for network",
                                                         "r2 Falling back from WebSockets"}));
        if (c.byOutput) {
            notices.output(rows);
        } else {
            // No message was held, so the end of the turn has nothing to give back.
            EXPECT_EQ(notices.end(rows), std::nullopt);
        }
        EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 other", "r2 Falling back from WebSockets"}))
            << "an error that does not retry stays";
        // The reference to the retry row must go with the row itself. The next retry then gets r3,
        // because removed ids are not used again.
        EXPECT_FALSE(notices.retryRow());
        notices.report(rows, "Reconnecting... 1/5", std::nullopt, true);
        EXPECT_EQ(texts(rows).back(), "r3 Reconnecting... 1/5") << "the next retry starts a new row";
    }
}

TEST(TurnNotices, AnErrorTheResultRepeatsIsShownOnceAsTheTurnsError) {
    struct Case {
        const char* name;
        agent::TurnResult result;
        // Whether the reported notice's row is still there after finish.
        bool noticeStays;
        // Whether finish hands back the held message for display. In these cases it goes together
        // with noticeStays: both are dropped as repeats or both are kept.
        bool heldShown;
    };
    // The coloured case shows that escape codes and the trailing newline do not count in the
    // comparison. The interrupted case has the same words as the notice, yet its terminal reason
    // keeps both the notice and the held message.
    const std::vector<Case> cases{
        {"the same text", failed("Not logged in \xC2\xB7 Please run /login"), false, false},
        {"the same words in colour", failed("\x1b[31mNot logged in \xC2\xB7 Please run /login\x1b[0m\n"), false, false},
        {"another text", failed("Quota exceeded"), true, true},
        {"no text", failed(std::nullopt), true, true},
        {"an interrupted turn", failed("Not logged in \xC2\xB7 Please run /login", "interrupted"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRows rows;
        TurnNotices notices;
        notices.report(rows, "Not logged in \xC2\xB7 Please run /login", std::nullopt, false);
        EXPECT_EQ(notices.hold(reply("Not logged in \xC2\xB7 Please run /login")), std::nullopt);
        // One call does both jobs: it removes the repeated notice from the rows and returns the
        // held message if that is still to be shown.
        auto shown = notices.finish(rows, c.result);
        EXPECT_EQ(rows.size(), c.noticeStays ? 1u : 0u);
        EXPECT_EQ(shown.has_value(), c.heldShown);
        EXPECT_EQ(notices.release(), std::nullopt) << "the held message is given out once";
    }

    // A held message the turn goes on from is shown; so is one the turn ends without a result.
    ChatRows rows;
    TurnNotices notices;
    notices.hold(reply("Overloaded"));
    // Only one message is held at a time, so holding "Again" pushes out "Overloaded", which the
    // caller gets back to show.
    EXPECT_EQ(notices.hold(reply("Again")), reply("Overloaded"));
    EXPECT_EQ(notices.end(rows), reply("Again"));
    EXPECT_EQ(notices.end(rows), std::nullopt);
}

TEST(TurnNotices, NoticeRowsHoldPlainText) {
    // The title sequence goes as a whole, including its "t", the bell is dropped and CR LF becomes
    // LF. The detail literal is split in two because "\x07" followed directly by "de" would be
    // read as one longer hex escape.
    EXPECT_EQ(TurnNotices::notice("\x1b[31mERROR\x1b[0m stream\x07", "\x1b]0;t\x07" "detail\r\n"),
              AgentRow::Kind::notice("ERROR stream", "detail\n"));
    EXPECT_EQ(TurnNotices::notice("plain", std::nullopt), AgentRow::Kind::notice("plain"));
}

// Warnings each keep a row of their own, beside a retry notice, and stay after the agent's
// output and the turn's end; the retry notice goes. A warning shown once in the conversation adds
// nothing when the agent gives it again (as it does at every start), until the conversation
// starts again.
TEST(TurnNotices, WarningsStayAndShowOnce) {
    for (bool byOutput : {true, false}) {
        SCOPED_TRACE(byOutput ? "output" : "the turn's end");
        ChatRows rows;
        TurnNotices notices;
        rows.append(AgentRow::Kind::user("Draw a sun"));
        notices.warn(rows, "Codex is ignoring 1 unrecognized configuration setting.", std::string("`x` is ignored."));
        notices.warn(rows, "Model metadata for `gpt-5` not found.", std::nullopt);
        // Same text and detail as the first warning, so no row is added. The five rows are the
        // prompt, two warnings, the retry notice and the plain notice.
        notices.warn(rows, "Codex is ignoring 1 unrecognized configuration setting.", std::string("`x` is ignored."));
        notices.report(rows, "Reconnecting... 1/5", std::nullopt, true);
        notices.report(rows, "Skill: Adaptive", std::nullopt, false);
        EXPECT_EQ(texts(rows).size(), 5u);
        if (byOutput) {
            notices.output(rows);
        } else {
            notices.finish(rows, agent::TurnResult{});
        }
        // The gap between r2 and r4 is the retry notice, r3, which went with the output or the end
        // of the turn.
        const std::vector<std::string> kept{"r0 other", "r1 Codex is ignoring 1 unrecognized configuration setting.",
                                            "r2 Model metadata for `gpt-5` not found.", "r4 Skill: Adaptive"};
        EXPECT_EQ(texts(rows), kept);
        // The plain notice r4 stays in the rows but is not counted as a warning.
        EXPECT_EQ(notices.warnings(rows), (std::vector<std::string>{"Codex is ignoring 1 unrecognized configuration setting.",
                                                                   "Model metadata for `gpt-5` not found."}));

        // The agent starts again for the next turn and warns again.
        rows.append(AgentRow::Kind::user("Again"));
        notices.warn(rows, "Model metadata for `gpt-5` not found.", std::nullopt);
        // Colour codes are stripped before the check for a repeat, so this matches the warning
        // already shown.
        notices.warn(rows, "\x1b[31mModel metadata for `gpt-5` not found.\x1b[0m", std::nullopt);
        notices.end(rows);
        // The one extra row is the new prompt: 4 kept rows and 1 make 5.
        EXPECT_EQ(texts(rows).size(), kept.size() + 1) << "nothing more";
        // Another warning is new.
        notices.warn(rows, "Model metadata for `gpt-5` not found.", std::string("new detail"));
        EXPECT_EQ(texts(rows).size(), kept.size() + 2);

        // Both are cleared: the notices forget which warnings were shown, and the rows start
        // numbering from r0 again.
        notices.clear();
        rows.clear();
        notices.warn(rows, "Model metadata for `gpt-5` not found.", std::nullopt);
        EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 Model metadata for `gpt-5` not found."}))
            << "a conversation begun again hears it again";
    }
}

// A warning that says what the failed turn's error says is left to the footer; the others stay.
TEST(TurnNotices, AWarningTheErrorRepeatsLeavesItToTheFooter) {
    ChatRows rows;
    TurnNotices notices;
    rows.append(AgentRow::Kind::user("Draw a sun"));
    notices.warn(rows, "Invalid configuration; using defaults.", std::string("Model provider `nowhere` not found"));
    notices.warn(rows, "Codex could not find bubblewrap on PATH.", std::nullopt);
    // The detail is only spaces, so the text "Model provider" is compared instead. It occurs
    // inside the error below, and r3 goes as well.
    notices.warn(rows, "Model provider", std::string("  "));
    // The error has a prefix before the words of the first warning's detail, so being contained in
    // the error is enough; the two need not be equal.
    notices.finish(rows, failed("failed to load configuration: Model provider `nowhere` not found"));
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 other", "r2 Codex could not find bubblewrap on PATH."}))
        << "a blank detail leaves the text to compare";
    EXPECT_EQ(notices.warnings(rows), std::vector<std::string>{"Codex could not find bubblewrap on PATH."});

    // A turn that fails for another reason leaves the warnings.
    notices.finish(rows, failed("Quota exceeded"));
    // The prompt and the unrelated warning remain, even after a second finish on the same rows.
    EXPECT_EQ(texts(rows).size(), 2u);
}

// "Codex could not start" with the reason as its detail, then a turn that failed with that
// reason: the footer says it, the notice goes.
TEST(TurnNotices, ANoticeWhoseReasonTheResultRepeatsLeavesItToTheFooter) {
    ChatRows rows;
    TurnNotices notices;
    rows.append(AgentRow::Kind::user("Draw a sun"));
    // The text itself does not occur in the result; the match is made on the detail.
    notices.report(rows, "Codex could not start", std::string("failed to load configuration: no provider"), false);
    notices.finish(rows, failed("failed to load configuration: no provider"));
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 other"}));

    // The same result now fails to match, so the notice stays. It is r2 because the removed notice
    // had used r1.
    notices.report(rows, "Codex could not start", std::string("another reason"), false);
    notices.finish(rows, failed("failed to load configuration: no provider"));
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"r0 other", "r2 Codex could not start"}));
}
