// A mock conversation holding every row kind, drawn by the transcript's row delegates over a
// real chat's row model on a real X server, and driven with the pointer and keys as a user
// would: agent prose selected and copied (plain text only), a tool line opened, options picked
// and a typed answer sent on a question card, "Always allow" pressed on a Bash card whose
// 40-line command scrolls in its box. A link to a loopback server and an image pointing at it
// make no request. Grabs land in the folder named on the command line: rows-1.png … rows-4.png
// (the transcript from top to end), rows-request-end.png (the command's box scrolled to its
// end), rows-question.png (options picked, an answer typed), rows-answered.png and
// rows-finished.png (the streamed reply ended, now in Markdown). The streamed reply grows by a
// paragraph on screen before the pages are grabbed. Fails when a step does not do what
// it should.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "agent/Conversation/AgentEvent.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Chat/Rows/MarkdownCache.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

// Fills one chat session with a fixed set of rows, shows them in a QML window, then drives that
// window and compares the session's rows and the drawn items with what each step should leave. The
// rows' order ties the two halves together: fill appends them, and main later reads rows 2, 3, 5
// and 6 by index. The steps build on one another, so the reply grows before the page positions are
// computed, and the turn ends only after the raw text has been checked. Most failures are recorded
// and the run goes on, so one run can report several.
Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

// The exit code of the run. It only ever goes from 0 to 1, so a later step that succeeds cannot
// hide an earlier failure.
int status = 0;

// Records a failure without stopping: control returns to the caller, which must itself skip
// whatever depends on the failed step, hence the else branches in main.
void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    status = 1;
}

// Every item under `root` with the object name, in tree order.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    // The walk is breadth-first, with `pending` as a queue: items nearer the root come before
    // deeper ones, and siblings keep their child order. Indexes such as options[3] rely on this.
    // The root itself is tested too.
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
        QQuickItem* item = pending.front();
        pending.erase(pending.begin());
        // isVisible is false for an item inside a hidden parent, but stays true for one merely
        // scrolled out of view, so a match may still lie outside the window.
        if (item->objectName() == name && item->isVisible()) {
            found.push_back(item);
        }
        const auto children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return found;
}

void click(QQuickWindow* window, QQuickItem* item) {
    // The centre is mapped at the moment of the click, so an item that moved since it was looked
    // up is still hit. The item must already be scrolled into the window, since nothing here
    // scrolls to it.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(30);
}

void settle(QQuickWindow* window) {
    // The condition is never true, so the wait runs to its full limit and gives bindings and
    // layout time to finish. The update requested after it then gets a second wait in which to be
    // drawn.
    test::waitUntil([] { return false; }, 150);
    window->requestUpdate();
    test::waitUntil([] { return false; }, 100);
}

void grab(QQuickWindow* window, const fs::path& folder, const std::string& name) {
    settle(window);
    const QImage image = window->grabWindow();
    // QImage picks the format from the file name's suffix, so `name` needs one it can write, such
    // as .png.
    if (image.isNull() || !image.save(QString::fromStdString((folder / name).string()))) {
        fail("could not save " + name);
    }
}

agent::PermissionRequest bashRequest(const std::string& id, const std::string& command) {
    agent::PermissionRequest request;
    request.requestID = id;
    request.toolName = "Bash";
    request.input = agent::JSONValue(agent::JSONValue::Object{{"command", command}});
    request.description = "Runs the build of the icon set's layers";
    return request;
}

// Two options and then three, which main sees as one flat list of five: index 0 is "Keep the
// harbour", 3 is "B" and 4 is "C". Adding or reordering options means changing those indexes and
// the expected answer.
agent::QuestionRequest questions() {
    agent::QuestionRequest request;
    request.requestID = "q-1";
    agent::QuestionRequest::Question style;
    style.question = "Which direction should the next round take?";
    style.header = "Direction";
    style.options = {{"Keep the harbour", "The lighthouse stays the hero"}, {"Go abstract", ""}};
    agent::QuestionRequest::Question layers;
    layers.question = "Which layers get the glass look?";
    layers.options = {{"A", "Background"}, {"B", "Middle"}, {"C", "Front"}};
    layers.multiSelect = true;
    request.questions = {style, layers};
    return request;
}

void fill(AgentSession& chat, std::uint16_t port) {
    const std::string loopback = "http://127.0.0.1:" + std::to_string(port);
    chat.append(AgentRow::Kind::user("Make \"Harbor\" warmer and use [Image #1] as the mood", {"Harbor", "Beacon"}));
    chat.append(AgentRow::Kind::text(
        "# Plan\nI'll work in **three** steps, *carefully*:\n- warm the palette\n  - keep the `glass` layer\n"
        "1. render\n> a quote stays a quote\nSee [the guide](https://example.com/guide), not [this](file:///etc/passwd) "
        "or <b>raw</b> ![a picture](" + loopback + "/i.png).\n```\nkorvanta render --set set-001\n```\n~~old idea~~",
        false));
    chat.append(AgentRow::Kind::tool({"Bash", "korvanta render --set set-001", "korvanta render --set set-001 --count 4",
                                      std::string("Rendered 4 concepts in 12.1 s"), ToolCall::State::done}));
    // Empty input and no result leave this line nothing to unfold; main clicks it to check that it
    // stays closed.
    chat.append(AgentRow::Kind::tool({"Read", "icons/harbor/icon.json", "", std::nullopt, ToolCall::State::running}));
    chat.append(AgentRow::Kind::tool({"Edit", "a very long summary that has to be cut in the middle because it is far "
                                              "too long for the line it stands on/and/ends/here.json",
                                      "{\"file_path\": \"x\"}", std::string("File not found"), ToolCall::State::failed}));
    std::string command;
    // Each pass ends its line with a newline, so the text added after the loop stands on a line of
    // its own, the 41st.
    for (int line = 1; line <= 40; ++line) {
        command += "echo \"step " + std::to_string(line) + "\" && make layer-" + std::to_string(line) + "\n";
    }
    // U+202E is the right-to-left override: left to act, it would make "txt.exe" read as
    // "exe.txt". It sits at the very end, so main has to scroll the box to show it.
    command += "rm -rf build \u202Etxt.exe";
    chat.handle(agent::AgentEvent::permission(bashRequest("p-40", command)), chat.generation());
    chat.handle(agent::AgentEvent::question(questions()), chat.generation());
    chat.append(AgentRow::Kind::notice("Could not start Claude Code", std::string("claude: not found on PATH\nsecond line\nthird line\nfourth line")));
    chat.append(AgentRow::Kind::builds({BuiltPackage{"/p/.korvanta/builds/Harbor-Warm.icon", "set-001", "harbor", "warm"},
                                        BuiltPackage{"/p/.korvanta/builds/A-Very-Long-Package-Name-That-Is-Cut-In-The-Middle-Final.icon",
                                                     "set-001", "beacon", "warm"}}));
    TurnFooter footer;
    footer.durationMs = 12300;
    footer.cost = 0.042;
    chat.append(AgentRow::Kind::footer(footer));
    // A reply still streaming, as the engine receives one.
    chat.handle(agent::AgentEvent::messageStart("m-live"), chat.generation());
    // Block 0 is opened here and not closed, because main sends further text to the same block
    // index to make this reply grow.
    chat.handle(agent::AgentEvent::blockStart(0, agent::AgentEvent::BlockKind::text()), chat.generation());
    chat.handle(agent::AgentEvent::textDelta(0, "Streaming **still raw** while it arrives"), chat.generation());
    chat.flushText();
    TurnFooter failed;
    failed.stopped = true;
    failed.error = "The agent stopped: rate limited";
    // This footer follows the open reply, so the text main adds later has to reach a row that is
    // no longer the last one.
    chat.append(AgentRow::Kind::footer(failed));
}

} // namespace

int main(int argc, char** argv) {
    // Qt takes the options it knows out of argc and argv here, so the count below sees only what
    // is left: with "-platform xcb out", argv[1] becomes "out".
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: transcript_rows_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    Look::prepare();
    ChatTypes::registerTypes();

    QTcpServer server;
    // No port is given, so the system picks a free one, which fill then builds into the image's
    // address.
    if (!server.listen(QHostAddress::LocalHost)) {
        fail("no loopback server");
    }
    test::TempDir dir;
    const fs::path root = dir.path() / "Project";
    fs::create_directories(root);
    test::FakeHub hub(root);
    hub.mode = agent::PermissionMode::manual;
    {
        // The session holds a pointer to the hub, so it lives in an inner block and is gone before
        // the hub. The engine, declared after the session, is destroyed before it.
        AgentSession chat(&hub, agent::ConversationScope::set("set-001"), true);
        fill(chat, server.serverPort());

        QQmlEngine engine;
        Look::install(engine);
        ChatTypes::install(engine);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_ROWS_GRAB_QML)));
        QObject* created = component.createWithInitialProperties({{"chat", QVariant::fromValue<QObject*>(&chat)}});
        auto* window = qobject_cast<QQuickWindow*>(created);
        // The cast gives null both when the QML failed to load and when its root is not a window,
        // so one check covers both. Nothing below can run without a window, so this failure ends
        // the run.
        if (window == nullptr) {
            fail("no window: " + component.errorString().toStdString());
            return 1;
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window, korvanta::test::windowWait)) {
            fail("window not exposed");
        }
        QQuickItem* list = itemsNamed(window->contentItem(), "transcript").front();

        // Open the first tool line with the pointer.
        const auto headers = itemsNamed(window->contentItem(), "toolHeader");
        // One header for each of the three tool rows, so headers[0] belongs to row 2 and
        // headers[1] to row 3.
        if (headers.size() != 3) {
            fail("tool lines: " + std::to_string(headers.size()));
        } else {
            click(window, headers[0]);
            // The open state is read from the row model, not from the drawn item, so this shows
            // that the click reached the model.
            if (!chat.rowModel().data(chat.rowModel().index(2), ChatRowModel::expandedRole).toBool()) {
                fail("the tool line did not open");
            }
            // The running line without input does not open.
            click(window, headers[1]);
            if (chat.rowModel().data(chat.rowModel().index(3), ChatRowModel::expandedRole).toBool()) {
                fail("a line without input or result opened");
            }
        }
        // A copy of agent prose is plain text only.
        const auto proses = itemsNamed(window->contentItem(), "prose");
        if (proses.empty()) {
            fail("no prose");
        } else {
            // The click puts the focus in the prose field, so that the select-all and copy keys go
            // there.
            click(window, proses[0]);
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
            const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
            // The source says "**three**", so finding the words without asterisks shows that the
            // rendered text was copied, not the Markdown. The null test comes first because the
            // others use the pointer.
            if (copied == nullptr || copied->formats().contains(QStringLiteral("text/html")) ||
                !copied->text().contains(QStringLiteral("I'll work in three steps"))) {
                fail("the prose was not copied as plain text");
            }
            QTest::keyClick(window, Qt::Key_Escape);
        }
        // The request box holds the whole command and scrolls.
        const auto boxes = itemsNamed(window->contentItem(), "requestBox");
        // Content taller than the box is what makes it scrollable. The count is tested first, so
        // boxes[0] is not read from an empty list.
        if (boxes.size() != 1 || boxes[0]->property("contentHeight").toDouble() <= boxes[0]->height()) {
            fail("the command does not scroll in its box");
        }
        // The end of the command, with its hidden direction mark shown, scrolled into its box.
        if (boxes.size() == 1) {
            QQuickItem* box = boxes[0];
            // Places the box 60 pixels below the list's top edge: with originY 0 and the box at
            // 900, contentY becomes 840.
            list->setProperty("contentY", list->property("originY").toDouble() +
                                              box->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y() - 60);
            // Content height less visible height is the furthest scroll position: 800 in a box of
            // 200 gives 600.
            box->setProperty("contentY", box->property("contentHeight").toDouble() - box->height());
            grab(window, folder, "rows-request-end.png");
            // Back to the start, so that the later pages show the command from its first line.
            box->setProperty("contentY", 0);
        }
        // The streaming reply grows on screen, a paragraph arriving in pieces: it shows all it
        // was given, still raw, a paragraph to a field (each field starts a line of its own), and
        // the paragraph it grew in is the only field that changed.
        {
            list->setProperty("contentY", list->property("originY").toDouble() +
                                              list->property("contentHeight").toDouble() - list->height());
            settle(window);
            // Looks the fields up afresh on each call, so a field added or replaced by growth is
            // noticed. Returns them with their joined text, or with a marker text if even one
            // field is not plain, which makes the comparisons below fail with a readable reason.
            const auto shown = [&] {
                QString joined;
                bool plain = true;
                const auto parts = itemsNamed(window->contentItem(), "prosePart");
                for (QQuickItem* part : parts) {
                    QString text;
                    QMetaObject::invokeMethod(part, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                              Q_ARG(int, part->property("length").toInt()));
                    // Fields are joined by a single newline, so of the two newlines expected
                    // between the paragraphs, the other must come from a field's own text.
                    joined += (joined.isEmpty() ? QString() : QStringLiteral("\n")) + text;
                    plain = plain && part->property("textFormat").toInt() == Qt::PlainText;
                }
                return std::pair{parts, plain ? joined : QStringLiteral("(not plain text)")};
            };
            chat.handle(agent::AgentEvent::textDelta(0, "\n\nA second paragraph "), chat.generation());
            // Text deltas are flushed by hand before the window settles, so that the snapshot that
            // follows sees them.
            chat.flushText();
            settle(window);
            const auto [firstParts, firstShown] = shown();
            chat.handle(agent::AgentEvent::textDelta(0, "arrives in **pieces**."), chat.generation());
            chat.flushText();
            settle(window);
            const auto [parts, grown] = shown();
            if (grown != QStringLiteral("Streaming **still raw** while it arrives\n\nA second paragraph arrives in "
                                        "**pieces**.")) {
                fail("the growing reply does not show all it was given: " + grown.toStdString());
            }
            // The vectors hold item pointers, so equality means the same two field objects in the
            // same order: neither was rebuilt when the second piece arrived. The text check
            // confirms that the first snapshot was taken between the two pieces.
            if (firstParts.size() != 2 || parts != firstParts ||
                firstShown != QStringLiteral("Streaming **still raw** while it arrives\n\nA second paragraph ")) {
                fail("the growth did not land in its own paragraph: " + firstShown.toStdString());
            }
        }
        // Measured only now, because the reply has just made the content taller.
        const double grownMaximum = list->property("contentHeight").toDouble() - list->height();
        const int pages = 4;
        for (int page = 0; page < pages; ++page) {
            // Spreads the pages evenly from top to end: with a maximum of 900 they start at 0,
            // 300, 600 and 900. The maximum is a double, so the division does not truncate.
            list->setProperty("contentY", grownMaximum * page / (pages - 1) + list->property("originY").toDouble());
            grab(window, folder, "rows-" + std::to_string(page + 1) + ".png");
        }

        // Answer the question card: the single choice, then B and C with a typed answer by Return.
        auto options = itemsNamed(window->contentItem(), "option");
        list->setProperty("contentY", list->property("originY").toDouble() +
                                          options.front()->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y() - 40);
        settle(window);
        // Looked up again after scrolling, so the clicks use the items that exist at the new
        // position.
        options = itemsNamed(window->contentItem(), "option");
        if (options.size() != 5) {
            fail("options: " + std::to_string(options.size()));
        } else {
            click(window, options[0]);
            click(window, options[3]);
            click(window, options[4]);
            const auto fields = itemsNamed(window->contentItem(), "otherAnswer");
            if (fields.size() != 2) {
                fail("answer fields: " + std::to_string(fields.size()));
            } else {
                // There is one answer field per question, so the second belongs to the layers
                // question. The click gives it the focus for the typed keys.
                click(window, fields[1]);
                for (const char c : std::string("glass rim")) {
                    QTest::keyClick(window, c);
                }
                // Grabbed before Return, which sends the answers, so the picture still shows the
                // card being filled in.
                grab(window, folder, "rows-question.png");
                QTest::keyClick(window, Qt::Key_Return);
            }
        }
        const auto* card = chat.rows()[6].kind.as<QuestionCard>();
        // The single choice is expected as a text and the multiple choice as a list, with the
        // picked options in order and the typed answer last.
        const auto expected = QuestionCard::Answer::answered(
            {agent::QuestionRequest::Answer::text("Keep the harbour"), agent::QuestionRequest::Answer::list({"B", "C", "glass rim"})});
        if (card == nullptr || card->answer != expected) {
            fail("the question card was not answered as picked");
        }
        // "Always allow" on the Bash card.
        const auto always = itemsNamed(window->contentItem(), "alwaysAllowButton");
        if (always.size() != 1) {
            fail("always-allow buttons: " + std::to_string(always.size()));
        } else {
            list->setProperty("contentY", list->property("originY").toDouble() +
                                              always[0]->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y() - 200);
            // The list must come to rest before the click, which works out the button's position
            // when it is called.
            settle(window);
            click(window, always[0]);
        }
        const auto* permission = chat.rows()[5].kind.as<PermissionCard>();
        // A null pointer means row 5 is not a permission card, so a changed row order in fill is
        // reported here too.
        if (permission == nullptr || permission->answer != PermissionCard::Answer::alwaysAllowed) {
            fail("the permission card was not always-allowed");
        }
        list->setProperty("contentY", list->property("originY").toDouble());
        grab(window, folder, "rows-answered.png");

        // The streamed reply ends: its asterisks give way to bold.
        chat.endTurn(false);
        settle(window);
        const auto finished = itemsNamed(window->contentItem(), "prose");
        QString shown;
        if (!finished.empty()) {
            QMetaObject::invokeMethod(finished.back(), "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                      Q_ARG(int, finished.back()->property("length").toInt()));
        }
        // The reply now counts as a "prose" item beside the one from row 1, hence two. Only the
        // start and end of its text are compared, which leaves the break between the paragraphs
        // open.
        if (finished.size() != 2 || finished.back()->property("textFormat").toInt() != Qt::RichText ||
            !shown.startsWith(QStringLiteral("Streaming still raw while it arrives")) ||
            !shown.endsWith(QStringLiteral("A second paragraph arrives in pieces."))) {
            fail("the finished reply is not drawn as Markdown: " + shown.toStdString());
        }
        grab(window, folder, "rows-finished.png");

        // Nothing accepts connections during the run, so one made at any earlier step would still
        // be waiting here.
        if (server.hasPendingConnections()) {
            fail("a row made a request to the loopback server");
        }
        // The window was created without a parent, so it is deleted by hand, while the engine and
        // the session it shows still exist.
        delete window;
    }
    // Cleared after the inner block, when the window and engine that drew the rows are gone.
    MarkdownCache::clear();
    return status;
}
