// What the transcript's tool lines, permission cards and question cards show, and the question
// form's rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Chat/Rows/PermissionLook.hpp"
#include "app/Chat/Rows/QuestionForm.hpp"
#include "app/Chat/Rows/ToolLineLook.hpp"
#include "app/Chat/Rows/ToolText.hpp"
#include "app/Chat/Rows/VisibleText.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::JSONValue;
using agent::PermissionRequest;
using agent::QuestionRequest;
using Answer = QuestionRequest::Answer;

namespace {

JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue(JSONValue::Object(members));
}

PermissionRequest request(std::string tool, JSONValue input) {
    PermissionRequest value;
    // A fixed id is enough, because none of the checks here look at it.
    value.requestID = "req-1";
    value.toolName = std::move(tool);
    value.input = std::move(input);
    return value;
}

// With the defaults a question allows other answers and has no header, so summaries and field
// names have to fall back on something else. Options get empty descriptions.
QuestionRequest::Question question(std::string text, std::vector<std::string> labels, bool multi,
                                   bool other = true, std::string header = {}) {
    QuestionRequest::Question q;
    q.question = std::move(text);
    q.header = std::move(header);
    for (auto& label : labels) {
        q.options.push_back({std::move(label), ""});
    }
    q.multiSelect = multi;
    q.allowsOther = other;
    return q;
}

QuestionRequest asking(std::vector<QuestionRequest::Question> questions) {
    QuestionRequest value;
    value.requestID = "q-1";
    // A question's position in this list is the index by which the form's methods address it.
    value.questions = std::move(questions);
    return value;
}

} // namespace

TEST(ToolLineLook, ExpandabilityGlyphAndTitles) {
    struct Case {
        ToolCall call;
        bool expandable;
        RowGlyph glyph;
        std::string title;
    };
    const RowGlyph clock{"clock", RowGlyph::Tone::amber};
    // A line can be expanded when it has an input (third field) or a result that is not empty. An
    // empty result on a finished call counts as nothing to show, just like a missing one. The
    // title depends on the state alone and reads "Error" for a failed call.
    const std::vector<Case> cases = {
        {{"Bash", "ls", "", std::nullopt, ToolCall::State::running}, false, clock, "Result"},
        {{"Bash", "ls", "", std::string(), ToolCall::State::done}, false, RowGlyph::done(), "Result"},
        {{"Bash", "ls", "ls -la", std::nullopt, ToolCall::State::running}, true, clock, "Result"},
        {{"Read", "a", "", std::string("text"), ToolCall::State::done}, true, RowGlyph::done(), "Result"},
        {{"", "a", "", std::string("boom"), ToolCall::State::failed}, true, RowGlyph::failed(), "Error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolLineLook::expandable(c.call), c.expandable) << c.call.summary;
        EXPECT_EQ(ToolLineLook::glyph(c.call.state), c.glyph);
        EXPECT_EQ(ToolLineLook::resultTitle(c.call.state), c.title);
    }
}

TEST(ToolLineLook, BlocksCutAnyInputAtFourThousandCharacters) {
    EXPECT_EQ(ToolLineLook::block("short"), "short");
    // A text of exactly the limit is returned unchanged, without the ellipsis line.
    const std::string exact(ToolLineLook::blockLimit, 'x');
    EXPECT_EQ(ToolLineLook::block(exact), exact);
    // An input of about a megabyte is cut to the first blockLimit characters. The text is plain
    // ASCII, so substr(), which counts bytes, gives the same cut.
    const std::string heredoc = "cat <<EOF\n" + std::string(1'000'000, 'y') + "\nEOF";
    const std::string shown = ToolLineLook::block(heredoc);
    EXPECT_EQ(shown, heredoc.substr(0, ToolLineLook::blockLimit) + "\n\u2026");
    // Grapheme clusters count, not bytes: a cut never splits a character.
    std::string flags;
    // Each flag is two code points of four bytes that together form one visible character, so 4001
    // flags are one over the limit.
    for (int i = 0; i < 4001; ++i) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    // 4000 flags of 8 bytes are 32000 bytes, and the ending adds 4: one for the line break and
    // three for the ellipsis.
    EXPECT_EQ(ToolLineLook::block(flags).size(), std::string("\U0001F1E9\U0001F1EA").size() * 4000 + 4);
}

TEST(PermissionLook, TitleRequestTextAndAnsweredLines) {
    EXPECT_EQ(PermissionLook::title("Bash"), "Allow Bash?");
    // Written without a trailing slash. "/home/u/Projectile" begins with the same characters, so
    // the project test has to compare whole path parts.
    const std::string root = "/home/u/Project";
    struct Case {
        PermissionRequest request;
        std::string text;
    };
    // A path inside the root is shown relative to it; the root itself and paths outside are shown
    // in full. In the ".ssh" case, "sub/.." leads back to Project and the next two steps up reach
    // "/home", which gives "/home/u/.ssh/id_rsa". Line breaks and tabs stay as they are, while
    // other control characters become visible symbols or their code in angle brackets. A missing
    // input gives an empty text.
    const std::vector<Case> cases = {
        {request("Bash", object({{"command", "ls\nrm -rf x"}})), "ls\nrm -rf x"},
        {request("Read", object({{"file_path", "/home/u/Project/a/b.png"}})), "a/b.png"},
        // Dots are resolved before the project test: this reads the user's key, not a project file.
        {request("Read", object({{"file_path", "/home/u/Project/sub/../../../u/.ssh/id_rsa"}})), "/home/u/.ssh/id_rsa"},
        {request("Edit", object({{"file_path", "/home/u/Project/./x/../y.txt"}})), "y.txt"},
        {request("Write", object({{"file_path", "/home/u/Projectile/z"}})), "/home/u/Projectile/z"},
        {request("Write", object({{"file_path", "/home/u/Project"}})), "/home/u/Project"},
        // Control and direction characters can hide what runs: they are shown.
        {request("Bash", object({{"command", "echo safe\r\x1b[2Krm -rf ~ \u202Egnp.x"}})),
         "echo safe\u240D\u241B[2Krm -rf ~ <U+202E>gnp.x"},
        {request("Bash", object({{"command", "a\u200Bb\tc\x7F"}})), "a<U+200B>b\tc\u2421"},
        {request("WebFetch", JSONValue()), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PermissionLook::requestText(c.request, root), c.text) << c.request.toolName;
    }
    // The open card shows a long input whole, where the engine's one-line texts cut it.
    const std::string value(3000, 'k');
    const std::string whole = PermissionLook::requestText(request("WebFetch", object({{"url", value}})), root);
    // Searches for the value instead of comparing the whole text, so the layout around it is left
    // open; what matters is that all 3000 characters are there and no ellipsis is.
    EXPECT_NE(whole.find(value), std::string::npos);
    EXPECT_EQ(whole.find("\u2026"), std::string::npos);

    struct Outcome {
        PermissionCard::Answer answer;
        PermissionLook::Outcome outcome;
    };
    // Both ways of allowing share one glyph, so the label alone tells them apart.
    const std::vector<Outcome> outcomes = {
        {PermissionCard::Answer::allowed, {RowGlyph::done(), "Allowed"}},
        {PermissionCard::Answer::alwaysAllowed, {RowGlyph::done(), "Always allowed"}},
        {PermissionCard::Answer::denied, {RowGlyph::failed(), "Denied"}},
        {PermissionCard::Answer::withdrawn, {RowGlyph::withdrawn(), "Withdrawn"}},
    };
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(PermissionLook::outcome(o.answer), o.outcome) << o.outcome.label;
    }
    // The detail is kept to one line: a line break becomes a space, and two spaces separate tool
    // and request. When either part is empty the separator goes too.
    EXPECT_EQ(PermissionLook::answeredDetail("Bash", "ls\nmake"), "Bash  ls make");
    EXPECT_EQ(PermissionLook::answeredDetail("WebFetch", ""), "WebFetch");
    EXPECT_EQ(PermissionLook::answeredDetail("", "x"), "x");
}

TEST(VisibleText, InvalidBytesBecomeReplacementCharacters) {
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it. The byte ff is not valid UTF-8 and becomes the replacement
    // character, while c2 85 is a valid control character and is shown by its code.
    EXPECT_EQ(VisibleText::of("a\xff" "b\xc2\x85"), "a\uFFFDb<U+0085>");
    EXPECT_EQ(VisibleText::of("plain\nlines\tstay"), "plain\nlines\tstay");
}

TEST(QuestionForm, TitlesFieldNamesAndSummaries) {
    EXPECT_EQ(QuestionForm::title("Claude", 1), "Claude has a question");
    EXPECT_EQ(QuestionForm::title("Codex", 3), "Codex has 3 questions");
    // The header names the field when there is one; otherwise the question's own text does.
    EXPECT_EQ(QuestionForm::fieldName(question("Which?", {}, false, true, "Style")), "Other answer to Style");
    EXPECT_EQ(QuestionForm::fieldName(question("Which?", {}, false)), "Other answer to Which?");

    // One question has a header and the other has none, so the summaries show both labels:
    // "Colour" from the header, and "Answered" as the fallback.
    const QuestionRequest request = asking({question("Colour?", {"Red"}, false, true, "Colour"),
                                            question("Shapes?", {"A", "B"}, true)});
    using Line = QuestionForm::Line;
    struct Case {
        QuestionCard::Answer answer;
        std::vector<Line> lines;
    };
    // Answers give one line per question, with the items of a list joined by commas. A declined or
    // withdrawn request gives a single line that joins all the questions with two spaces.
    const std::vector<Case> cases = {
        {QuestionCard::Answer::answered({Answer::text("Red"), Answer::list({"A", "x"})}),
         {{RowGlyph::done(), "Colour", "Red", "Colour?"}, {RowGlyph::done(), "Answered", "A, x", "Shapes?"}}},
        // Pairs stop at the shorter list.
        {QuestionCard::Answer::answered({Answer::text("Red")}), {{RowGlyph::done(), "Colour", "Red", "Colour?"}}},
        {QuestionCard::Answer::declined(), {{RowGlyph::failed(), "Declined", "Colour?  Shapes?", "Colour?  Shapes?"}}},
        {QuestionCard::Answer::withdrawn(),
         {{RowGlyph::withdrawn(), "Withdrawn", "Colour?  Shapes?", "Colour?  Shapes?"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuestionForm::summary(request, c.answer), c.lines);
    }
}

TEST(QuestionForm, FormsCollectOneAnswerPerQuestionAndReportThemWhole) {
    using Whole = QuestionForm::Whole;
    // A step: press (option), done, type, send; -1 stands for none.
    struct Step {
        // One letter picks the call: p for press(), d for done(), t for setText() and s for
        // sendTyped(). The option is read for p alone and the text for t alone.
        char action;
        std::size_t question;
        std::size_t option = 0;
        std::string text = {};
    };
    struct Case {
        const char* name;
        QuestionRequest request;
        std::vector<Step> steps;
        // What the last step reports.
        Whole reported;
        // What an earlier step reported, when any did.
        bool earlier = false;
    };
    // The three shapes behave differently: a press settles a single choice at once, a multiple
    // choice waits for done or send, and a question without options is answered by typing.
    const auto single = question("One?", {"Yes", "No"}, false);
    const auto multi = question("Which?", {"A", "B", "C"}, true);
    const auto open = question("Name?", {}, false, false);
    // Picks are reported in option order, so pressing C and then A gives A, C, and trimmed typed
    // text comes last. A report appears once every question has an answer. In the "toggling" case
    // B is committed for the second question, pressing C withdraws that answer, and so answering
    // the first question completes nothing. Indexes beyond the questions or options are ignored.
    const std::vector<Case> cases = {
        {"single press answers at once", asking({single}), {{'p', 0, 1}}, Whole{{Answer::text("No")}}},
        {"multiple choice keeps option order", asking({multi}), {{'p', 0, 2}, {'p', 0, 0}, {'d', 0}},
         Whole{{Answer::list({"A", "C"})}}},
        {"typed text follows the picks", asking({multi}), {{'p', 0, 2}, {'p', 0, 0}, {'t', 0, 0, "  x \n"}, {'d', 0}},
         Whole{{Answer::list({"A", "C", "x"})}}},
        {"send commits what done would", asking({multi}), {{'p', 0, 0}, {'t', 0, 0, "x"}, {'s', 0}},
         Whole{{Answer::list({"A", "x"})}}},
        {"typed alone is a text answer", asking({multi}), {{'t', 0, 0, " solo "}, {'d', 0}}, Whole{{Answer::text("solo")}}},
        {"nothing picked, nothing done", asking({multi}), {{'d', 0}}, std::nullopt},
        {"blank typing sends nothing", asking({single}), {{'t', 0, 0, " \n\t"}, {'s', 0}}, std::nullopt},
        {"typed single answer", asking({open}), {{'t', 0, 0, "Ada"}, {'s', 0}}, Whole{{Answer::text("Ada")}}},
        {"two questions report in question order", asking({single, multi}),
         {{'p', 1, 1}, {'d', 1}, {'p', 0, 0}}, Whole{{Answer::text("Yes"), Answer::list({"B"})}}},
        {"the first of two reports nothing", asking({single, multi}), {{'p', 0, 0}}, std::nullopt},
        {"toggling after done takes the answer back", asking({single, multi}),
         {{'p', 1, 1}, {'d', 1}, {'p', 1, 2}, {'p', 0, 0}}, std::nullopt},
        {"out of range does nothing", asking({single}), {{'p', 3, 0}, {'p', 0, 9}, {'d', 5}, {'s', 7}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets a new form with one slot per question, so no picks or typed text carry
        // over.
        QuestionForm form(c.request.questions.size());
        Whole last;
        for (const Step& step : c.steps) {
            switch (step.action) {
            case 'p':
                last = form.press(c.request, step.question, step.option);
                break;
            case 'd':
                last = form.done(c.request, step.question);
                break;
            case 't':
                form.setText(step.question, step.text);
                // Typing reports nothing, so the result of an earlier step is cleared here and
                // cannot pass for that of the last one.
                last = std::nullopt;
                break;
            case 's':
                last = form.sendTyped(c.request, step.question);
                break;
            }
        }
        // Compares what the final step reported, so a case that expects nothing says nothing about
        // the steps before it.
        EXPECT_EQ(last, c.reported) << c.name;
    }
}

TEST(QuestionForm, SelectionAndEnabledButtonsFollowTheForm) {
    const QuestionRequest request = asking({question("One?", {"Yes", "No"}, false), question("Which?", {"A", "B"}, true)});
    // The size has to match the number of questions in the request, since the form is given the
    // request again on each call.
    QuestionForm form(2);
    // At the start nothing is selected, and both buttons are off because there is neither a pick
    // to confirm nor a typed text to send.
    EXPECT_FALSE(form.selected(request, 0, 0));
    EXPECT_FALSE(form.doneEnabled(request, 1));
    EXPECT_FALSE(form.sendEnabled(0));
    // A typed single answer equal to a label shows that option selected.
    form.setText(0, "No");
    EXPECT_TRUE(form.sendEnabled(0));
    // The result is not needed: the second question is still open, so there is no whole answer to
    // report yet.
    form.sendTyped(request, 0);
    EXPECT_TRUE(form.selected(request, 0, 1));
    EXPECT_FALSE(form.selected(request, 0, 0));
    // On a multiple choice a press just marks the option; the answer is not committed until done()
    // below.
    form.press(request, 1, 0);
    EXPECT_TRUE(form.selected(request, 1, 0));
    EXPECT_TRUE(form.doneEnabled(request, 1));
    // The first question was answered by typing, so committing this one completes the form and
    // reports both answers in question order.
    const auto whole = form.done(request, 1);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, (std::vector<Answer>{Answer::text("No"), Answer::list({"A"})}));
    // Once the picks are committed there is nothing left to confirm, so the button turns off
    // again.
    EXPECT_FALSE(form.doneEnabled(request, 1));
}

TEST(QuestionForm, TypedRowShowsForOtherAnswersOrWithoutOptions) {
    // The typed row appears when other answers are allowed. It also appears when there are no
    // options, even if other answers are not allowed, since the question could not be answered
    // otherwise.
    EXPECT_TRUE(QuestionForm::showsTyped(question("q", {"a"}, false, true)));
    EXPECT_FALSE(QuestionForm::showsTyped(question("q", {"a"}, false, false)));
    EXPECT_TRUE(QuestionForm::showsTyped(question("q", {}, false, false)));
    // A lone question with options is not marked as answered, because its first press already
    // completes the form. With a second question the card stays open, so the mark is shown.
    EXPECT_FALSE(QuestionForm::marksAnswered(asking({question("q", {"a"}, false)})));
    EXPECT_TRUE(QuestionForm::marksAnswered(asking({question("q", {"a"}, false), question("r", {}, false)})));
}
