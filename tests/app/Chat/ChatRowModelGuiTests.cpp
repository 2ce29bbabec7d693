// The row model gives the row delegates every field a kind draws, in plain form, keeps open tool
// lines and question forms across redraws, and says exactly which roles changed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QUrl>
#include <QSignalSpy>

#include "app/Chat/BubblePillProvider.hpp"
#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/ChatRows.hpp"
#include "app/Chat/Rows/MarkdownCache.hpp"
#include "app/Composer/InlinePills.hpp"
#include "app/Look/Theme.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::QuestionRequest;

namespace {

// Reads through data() with a model index, the path a view takes. A row past the end makes the
// index invalid and the answer an invalid QVariant, which the conversions in the checks turn into
// an empty string, false or an empty map.
QVariant at(const ChatRowModel& model, int row, ChatRowModel::Role role) { return model.data(model.index(row), role); }

// The request id is fixed at q-7, so a test has to add the row under the same id for its answer
// and its withdrawal to match the card. The card starts open, with no answer set.
QuestionCard card(std::vector<QuestionRequest::Question> questions) {
    QuestionCard value;
    value.request.requestID = "q-7";
    value.request.questions = std::move(questions);
    return value;
}

// The labels come by value and are moved into the options in order. That order matters: press()
// names an option by its position, so "No" in {"Yes", "No"} is option 1.
QuestionRequest::Question choice(std::string text, std::vector<std::string> labels, bool multi) {
    QuestionRequest::Question q;
    q.question = std::move(text);
    for (auto& label : labels) {
        q.options.push_back({std::move(label), ""});
    }
    q.multiSelect = multi;
    return q;
}

// The roles each dataChanged named.
struct Changes {
    explicit Changes(ChatRowModel& model) {
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                             log.push_back({from.row(), roles});
                         });
    }
    // One entry per signal: the first row of its range and the role list as it was sent. An empty
    // list is kept as it is, because in Qt it means that every role may have changed, and whoever
    // reads the log has to treat it so.
    std::vector<std::pair<int, QList<int>>> log;
};

} // namespace

TEST(ChatRowModelRoles, EveryKindGivesItsFieldsInPlainForm) {
    // The cache is shared by the whole process, so it is emptied first; an entry left by another
    // test could otherwise satisfy the contains() check below.
    MarkdownCache::clear();
    ChatRows rows;
    ChatRowModel model(rows);
    rows.setObserver(&model);
    model.setRoot("/home/u/Project");
    // Attached while the model is still empty, so the tester follows each insertion from the first
    // row on; in Fatal mode a signal that doesn't fit the model's state ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Both names are attached, but only Harbor also stands in quotes in the text. Harbor therefore
    // turns into a pill inside the bubble, while Beacon has no place there and goes to the caption
    // as "with Beacon". The colour sequence before "now" must vanish whole.
    rows.append(AgentRow::Kind::user("Make \"Harbor\" bolder \x1b[31mnow", {"Harbor", "Beacon"}));
    // The terminal sequence is dropped together with its payload "title" and its closing bell, but
    // the space before it stays. The shown text is thus "**Done** " with a trailing space, and
    // that exact string is the cache key checked below.
    rows.append(AgentRow::Kind::text("**Done** \x1b]0;title\x07", false));
    rows.append(AgentRow::Kind::text("**raw**", true));
    rows.append(AgentRow::Kind::tool({"Bash", "ls", "ls\x1b[2J", std::string("ok"), ToolCall::State::failed}));
    agent::PermissionRequest request;
    request.requestID = "p-1";
    request.toolName = "Read";
    // The path lies under the root set above, so the card shows it relative to that root:
    // /home/u/Project/a.txt becomes a.txt.
    request.input = agent::JSONValue(agent::JSONValue::Object{{"file_path", "/home/u/Project/a.txt"}});
    request.description = "To look";
    rows.append(AgentRow::Kind::permission({request, PermissionCard::Answer::denied}));
    // The literal is split after \x07 because a hex escape takes in all hex digits that follow,
    // and the "be" of "bell" would be read as part of it.
    rows.append(AgentRow::Kind::notice("Could not start \x1b[1mClaude", std::string("no \x07" "bell")));
    rows.append(AgentRow::Kind::builds({BuiltPackage{"/p/.korvanta/b/Harbor.icon", "set-001", "harbor", "d"}}));
    TurnFooter footer;
    footer.stopped = true;
    footer.error = "boom";
    rows.append(AgentRow::Kind::footer(footer));

    EXPECT_EQ(at(model, 0, ChatRowModel::textRole).toString().toStdString(), "Make \"Harbor\" bolder now");
    EXPECT_EQ(at(model, 0, ChatRowModel::captionRole).toString().toStdString(), "with Beacon");
    const QString bubble = at(model, 0, ChatRowModel::bubbleRole).toString();
    EXPECT_TRUE(bubble.contains(BubblePillProvider::source(QStringLiteral("app"), QStringLiteral("Harbor"))))
        << bubble.toStdString();
    EXPECT_TRUE(bubble.contains(QLatin1String("Make "))) << bubble.toStdString();

    EXPECT_TRUE(at(model, 1, ChatRowModel::proseRole).toString().contains(QLatin1String("font-weight:700")));
    EXPECT_TRUE(MarkdownCache::contains(QStringLiteral("**Done** ")));
    // A text that still streams gives no prose, so its marks stay visible as typed in the text
    // role; rendering waits until the row is finished.
    EXPECT_EQ(at(model, 2, ChatRowModel::proseRole).toString(), QString());
    EXPECT_TRUE(at(model, 2, ChatRowModel::streamingRole).toBool());
    EXPECT_EQ(at(model, 2, ChatRowModel::textRole).toString().toStdString(), "**raw**");

    EXPECT_EQ(at(model, 3, ChatRowModel::inputRole).toString().toStdString(), "ls");
    EXPECT_EQ(at(model, 3, ChatRowModel::resultTitleRole).toString().toStdString(), "Error");
    EXPECT_EQ(at(model, 3, ChatRowModel::glyphRole).toString().toStdString(), "xmark");
    EXPECT_EQ(at(model, 3, ChatRowModel::glyphColorRole).value<QColor>(), Theme::failText());
    EXPECT_TRUE(at(model, 3, ChatRowModel::expandableRole).toBool());

    EXPECT_EQ(at(model, 4, ChatRowModel::requestTextRole).toString().toStdString(), "a.txt");
    EXPECT_EQ(at(model, 4, ChatRowModel::titleRole).toString().toStdString(), "Allow Read?");
    EXPECT_TRUE(at(model, 4, ChatRowModel::answeredRole).toBool());
    // value(0) gives an empty value when the list is empty, so a missing line shows up as failed
    // comparisons below and not as a read past the end.
    const QVariantMap line = at(model, 4, ChatRowModel::linesRole).toList().value(0).toMap();
    EXPECT_EQ(line.value("label").toString().toStdString(), "Denied");
    EXPECT_EQ(line.value("text").toString().toStdString(), "Read  a.txt");
    EXPECT_EQ(line.value("symbol").toString().toStdString(), "xmark");

    EXPECT_EQ(at(model, 5, ChatRowModel::textRole).toString().toStdString(), "Could not start Claude");
    EXPECT_EQ(at(model, 5, ChatRowModel::detailRole).toString().toStdString(), "no bell");
    const QVariantMap package = at(model, 6, ChatRowModel::packagesRole).toList().value(0).toMap();
    EXPECT_EQ(package.value("name").toString().toStdString(), "Harbor");
    // Both parts of the footer are shown, joined by a middle dot: stopped gives "Stopped" and the
    // error adds "boom".
    EXPECT_EQ(at(model, 7, ChatRowModel::textRole).toString().toStdString(), "Stopped \u00b7 boom");
    EXPECT_TRUE(at(model, 7, ChatRowModel::failedRole).toBool());
    MarkdownCache::clear();
}

// Each change in place names the roles it touched: a text that streams on names only its text
// and its last paragraph (and what stands before it once a paragraph closes), and no change
// leaves out a role whose value moved (the view would keep the old value). An empty list means
// every role.
TEST(ChatRowModelRoles, EachChangeNamesEveryRoleThatMovedAndAGrowingTextOnlyItsText) {
    MarkdownCache::clear();
    ChatRows rows;
    ChatRowModel model(rows);
    rows.setObserver(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const agent::PermissionRequest permission{"p-1", "Bash", agent::JSONValue::Object{{"command", "ls"}}};
    // The order of these calls fixes the row numbers the steps use: 0 the prompt, 1 the
    // permission, 2 the question, 3 the tool and 4 the streaming text.
    rows.append(AgentRow::Kind::user("Draw a sun"));
    rows.addRequest("p-1", AgentRow::Kind::permission(PermissionCard{.request = permission}));
    QuestionCard question = card({choice("Which colour?", {"Red", "Blue"}, false)});
    rows.addRequest("q-7", AgentRow::Kind::question(question));
    rows.startTool("t-1", "Bash");
    rows.startText(0);
    // Reads every role of every row. The values carry no role number; they stand in the order of
    // roleNames().keys(), so a place in a snapshot only makes sense against the roles list below,
    // which is taken from the same call.
    const auto snapshot = [&] {
        std::vector<std::vector<QVariant>> out;
        for (int row = 0; row < model.rowCount(); ++row) {
            std::vector<QVariant> values;
            for (int role : model.roleNames().keys()) {
                values.push_back(model.data(model.index(row), role));
            }
            out.push_back(std::move(values));
        }
        return out;
    };
    const QList<int> roles = model.roleNames().keys();
    // These lists are compared as a whole, so the order of the roles counts as well as their set.
    // The settled part is absent here because a text that only grows its last paragraph leaves it
    // unmoved.
    const QList<int> grown{Qt::DisplayRole, ChatRowModel::textRole, ChatRowModel::tailRole};
    const QList<int> closed{Qt::DisplayRole, ChatRowModel::textRole, ChatRowModel::tailRole, ChatRowModel::settledRole};
    struct Step {
        const char* what;
        std::function<void()> change;
        int row;
        // The roles the change must name exactly; empty: any list that covers what moved.
        std::optional<QList<int>> exactly;
    };
    // The steps build on one another and can't be reordered. With {} the exact list is unset and
    // only coverage is checked, whereas QList<int>{} is a set value that demands an empty list.
    // The fourth step ends in a single break, so nothing closes yet; the fifth begins with the
    // second break, and "More to come." moves to the settled part, leaving "Last" as the tail.
    const std::vector<Step> steps = {
        {"a text streams", [&] { rows.addDelta(0, "Sunny **and"); rows.flush(); }, 4, grown},
        {"and closes a paragraph", [&] { rows.addDelta(0, " warm**\n\nMore"); rows.flush(); }, 4, closed},
        {"and grows the next one", [&] { rows.addDelta(0, " to come"); rows.flush(); }, 4, grown},
        {"and closes it with a break in two pieces", [&] { rows.addDelta(0, ".\n"); rows.flush(); }, 4, grown},
        {"whose second piece closes it", [&] { rows.addDelta(0, "\nLast"); rows.flush(); }, 4, closed},
        {"a permission is answered", [&] { rows.answer("p-1", PermissionCard::Answer::allowed); }, 1, {}},
        {"a question is withdrawn", [&] { rows.withdraw("q-7"); }, 2, {}},
        {"a tool ends", [&] {
             rows.replace(3, AgentRow::Kind::tool({"Bash", "ls", "ls", std::string("a b"), ToolCall::State::done}));
         }, 3, {}},
        {"the turn ends", [&] { rows.endTurn(false); }, 4, {}},
        {"a notice takes a row's place", [&] { rows.replace(0, AgentRow::Kind::notice("Stopped", "why")); }, 0,
         QList<int>{}},
    };
    for (const Step& step : steps) {
        const auto before = snapshot();
        Changes changes(model);
        step.change();
        const auto after = snapshot();
        QList<int> told;
        bool toldRow = false;
        // The first signal for the step's own row is the one held against the exact list; later
        // ones for that row still count in the coverage check below.
        for (const auto& [row, named] : changes.log) {
            if (row == step.row && !toldRow) {
                told = named;
                toldRow = true;
            }
        }
        // Without this stop a step that sent nothing would leave told empty, and the notice step,
        // which expects an empty list, would pass.
        ASSERT_TRUE(toldRow) << step.what;
        if (step.exactly) {
            EXPECT_EQ(told, *step.exactly) << step.what;
        }
        // Indexing before by the rows of after works because each step changes rows in place; a
        // step that added a row would read past the end of the first snapshot.
        for (std::size_t row = 0; row < after.size(); ++row) {
            for (qsizetype place = 0; place < roles.size(); ++place) {
                if (before[row][static_cast<std::size_t>(place)] == after[row][static_cast<std::size_t>(place)]) {
                    continue;
                }
                bool named = false;
                // Signals for all rows are searched, not just those of the step's row, since a
                // change in one row can move a value in its neighbour, such as the gap of the row
                // below an answered card.
                for (const auto& [changed, list] : changes.log) {
                    named = named || (changed == static_cast<int>(row) && (list.isEmpty() || list.contains(roles[place])));
                }
                EXPECT_TRUE(named) << step.what << ": row " << row << " role "
                                   << model.roleNames().value(roles[place]).toStdString() << " moved unnamed";
            }
        }
    }
    // The bold marks arrived in two deltas, "**and" and " warm**", and the turn has ended since,
    // so the finished text is now rendered as one piece.
    EXPECT_TRUE(at(model, 4, ChatRowModel::proseRole).toString().contains(QLatin1String("font-weight:700")));
    rows.setObserver(nullptr);
    MarkdownCache::clear();
}

TEST(ChatRowModelRoles, OpenToolLinesSurviveChangesAndSayWhatChanged) {
    ChatRows rows;
    ChatRowModel model(rows);
    rows.setObserver(&model);
    rows.append(AgentRow::Kind::tool({"Bash", "ls", "ls", std::nullopt, ToolCall::State::running}));
    rows.append(AgentRow::Kind::tool({"Read", "a", "", std::nullopt, ToolCall::State::running}));
    Changes changes(model);
    // Lines are toggled by row id, not by position. Row r0 can open while it still runs because it
    // has an input to show; r1 has neither input nor result, and r9 doesn't exist, so the log
    // below holds a single entry.
    model.toggle("r0");
    model.toggle("r1");  // nothing to show: stays shut
    model.toggle("r9");
    EXPECT_TRUE(at(model, 0, ChatRowModel::expandedRole).toBool());
    EXPECT_FALSE(at(model, 1, ChatRowModel::expandedRole).toBool());
    ASSERT_EQ(changes.log.size(), 1u);
    EXPECT_EQ(changes.log[0].first, 0);
    EXPECT_EQ(changes.log[0].second, QList<int>{ChatRowModel::expandedRole});
    // The result arrives: the line stays open and shows it.
    rows.replace(0, AgentRow::Kind::tool({"Bash", "ls", "ls", std::string("a b"), ToolCall::State::done}));
    // replace() keeps the row's id, so the line opened as r0 is still open under its new content.
    EXPECT_TRUE(at(model, 0, ChatRowModel::expandedRole).toBool());
    EXPECT_EQ(at(model, 0, ChatRowModel::resultRole).toString().toStdString(), "a b");
}

TEST(ChatRowModelRoles, CollapsingAllFoldsEveryOpenLineAndTellsOnlyThose) {
    ChatRows rows;
    ChatRowModel model(rows);
    rows.setObserver(&model);
    for (const char* name : {"Bash", "Read", "Write"}) {
        rows.append(AgentRow::Kind::tool({name, "x", "x", std::nullopt, ToolCall::State::running}));
    }
    model.toggle("r0");
    model.toggle("r2");
    Changes changes(model);
    model.collapseAll();
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(at(model, row, ChatRowModel::expandedRole).toBool()) << row;
    }
    // Row 1 was never opened, so it gets no signal: two entries, for rows 0 and 2, in row order.
    ASSERT_EQ(changes.log.size(), 2u);
    EXPECT_EQ(changes.log[0].first, 0);
    EXPECT_EQ(changes.log[1].first, 2);
    EXPECT_EQ(changes.log[1].second, QList<int>{ChatRowModel::expandedRole});
    // With nothing left open a second call sends nothing, and the count stays at two.
    model.collapseAll();
    EXPECT_EQ(changes.log.size(), 2u);
    model.toggle("r1");
    EXPECT_TRUE(at(model, 1, ChatRowModel::expandedRole).toBool());
}

TEST(ChatRowModelRoles, QuestionFormsKeepTheirStateAndAnswerThroughTheChat) {
    ChatRows rows;
    ChatRowModel model(rows);
    rows.setObserver(&model);
    model.setAgentName("Codex");
    std::vector<std::pair<std::string, QuestionCard::Answer>> answers;
    // Stands in for the chat: it notes the answer and writes it back to the rows. The write
    // happens while press() is still running, so the model hears of its own card being answered
    // before that call returns.
    model.setAnswerQuestion([&](const std::string& id, const QuestionCard::Answer& answer) {
        answers.emplace_back(id, answer);
        rows.answer(id, answer);
    });
    rows.addRequest("q-7", AgentRow::Kind::question(card({choice("One?", {"Yes", "No"}, false),
                                                          choice("Which?", {"A", "B", "C"}, true)})));
    EXPECT_EQ(at(model, 0, ChatRowModel::titleRole).toString().toStdString(), "Codex has 2 questions");
    EXPECT_EQ(at(model, 0, ChatRowModel::declineHelpRole).toString().toStdString(), "Codex goes on without an answer");
    EXPECT_EQ(at(model, 0, ChatRowModel::sectionsRole).toList().size(), 2);
    Changes changes(model);

    // The arguments are the row id, the question and the option. Question 1 takes several choices,
    // so option 0 joins option 2 and doesn't replace it; the selection is then true, false, true,
    // in option order whatever the order of the presses.
    model.press("r0", 1, 2);
    model.press("r0", 1, 0);
    model.setTyped("r0", 1, "x");
    EXPECT_EQ(model.typed("r0", 1).toStdString(), "x");
    QVariantMap form = at(model, 0, ChatRowModel::formRole).toMap();
    EXPECT_EQ(form.value("selected").toList().value(1).toList(), (QVariantList{true, false, true}));
    EXPECT_TRUE(form.value("doneEnabled").toList().value(1).toBool());
    for (const auto& [row, roles] : changes.log) {
        EXPECT_EQ(roles, QList<int>{ChatRowModel::formRole});
    }
    // Marks question 1 as finished and turns its button off, but sends nothing, because question 0
    // has no answer yet.
    model.done("r0", 1);
    form = at(model, 0, ChatRowModel::formRole).toMap();
    EXPECT_TRUE(form.value("checked").toList().value(1).toBool());
    EXPECT_FALSE(form.value("doneEnabled").toList().value(1).toBool());
    EXPECT_TRUE(answers.empty());

    // A question with a single choice needs no done(): the press settles it, and as question 1 is
    // already finished the whole card is sent. Option 1 gives "No"; the other answer lists the
    // chosen labels A and C in option order, with the typed "x" last.
    model.press("r0", 0, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "q-7");
    EXPECT_EQ(answers[0].second, QuestionCard::Answer::answered({QuestionRequest::Answer::text("No"),
                                                                 QuestionRequest::Answer::list({"A", "C", "x"})}));
    EXPECT_TRUE(at(model, 0, ChatRowModel::answeredRole).toBool());
    EXPECT_EQ(at(model, 0, ChatRowModel::linesRole).toList().size(), 2);
    // An answered card takes no more presses.
    model.press("r0", 0, 0);
    EXPECT_EQ(answers.size(), 1u);
    // The typed text goes with the form once the card is answered, so asking for it gives an empty
    // string.
    EXPECT_EQ(model.typed("r0", 1), QString());
}

// A pill's title reaches the image provider whole whatever it holds: percent signs and digits
// (once read as further arg() markers), a plus, letters outside ASCII, slashes and markup; and the
// image's size is the pill's own.
TEST(ChatRowModelRoles, BubblePillTitlesReachTheImageWhole) {
    const std::vector<std::string> titles = {
        "Harbor", "Counter with + \u00d7 a", "100%2 done %1 %3", "a/b?c#d&e", "\u00fcber \U0001F600", "<b>x</b>&amp;",
    };
    for (const std::string& title : titles) {
        ChatRows rows;
        ChatRowModel model(rows);
        rows.setObserver(&model);
        // The title has to be both quoted in the text and attached, or it would stay plain text
        // and the bubble would hold no image.
        rows.append(AgentRow::Kind::user("More like \"" + title + "\" here", {title}));
        const QString bubble = at(model, 0, ChatRowModel::bubbleRole).toString();

        // The address runs up to the next quote, so the match relies on the title being encoded;
        // the sizes must be whole numbers.
        static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]*)\" width=\"(\\d+)\" height=\"(\\d+)\""));
        const QRegularExpressionMatch match = image.match(bubble);
        ASSERT_TRUE(match.hasMatch()) << title << ": " << bubble.toStdString();
        // What the engine hands the provider: the address without scheme and host, as QUrl shows it.
        const QUrl url(match.captured(1));
        ASSERT_EQ(url.scheme().toStdString(), "image") << title;
        EXPECT_EQ(url.host().toStdString(), "bubblepill") << title;
        // With scheme and host removed, a path with a leading slash remains, and mid(1) drops that
        // slash to leave what parse() splits into a kind and a title. A slash, question mark or
        // hash within the title must not be taken for a part of the address.
        const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        const auto parts = BubblePillProvider::parse(id);
        ASSERT_TRUE(parts.has_value()) << title << ": " << id.toStdString();
        EXPECT_EQ(parts->second.toStdString(), title);

        BubblePillProvider provider;
        QSize size;
        const QImage drawn = provider.requestImage(id, &size, QSize());
        EXPECT_FALSE(drawn.isNull()) << title;
        // The expected width is rounded because the attribute holds whole pixels.
        EXPECT_EQ(match.captured(2).toInt(), qRound(InlinePills::pill(QString::fromStdString(title), parts->first).size().width()))
            << title;
    }
    // Malformed ids give no value at all: here one without a slash, and next one with bare percent
    // signs where the title belongs.
    EXPECT_FALSE(BubblePillProvider::parse(QStringLiteral("nothing")).has_value());
    EXPECT_FALSE(BubblePillProvider::parse(QStringLiteral("a/%%%")).has_value());
}
