// The application's own record of a session: its file form, its file, and how it folds into a
// history read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Chat/SessionNotes.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

using Kind = SessionNote::Kind;

// Sets the sent text beside the shown prompt because shown() prints sentText and reads the prompt
// only to tell its kind.
PreparedMessage prompt(const std::string& uuid, const std::string& text) {
    PreparedMessage message;
    message.uuid = uuid;
    message.prompt = PreparedMessage::Prompt::shown(text, {});
    message.sentText = text;
    return message;
}

// Leaves sentText unset, so shown() must find out that the prompt is no Shown one before it reads
// any text.
PreparedMessage interruption(const std::string& uuid) {
    PreparedMessage message;
    message.uuid = uuid;
    message.prompt = PreparedMessage::Prompt::interruption();
    return message;
}

// Carries neither prompt nor error, which is how shown() tells a reply. It needs its one Text
// block, since shown() takes the front block without a check.
PreparedMessage reply(const std::string& uuid, const std::string& text) {
    PreparedMessage message;
    message.uuid = uuid;
    message.blocks = {{PreparedMessage::Block::Text{text, false}}};
    return message;
}

// Each message as "user: …", "stopped", "error: … | detail" or "reply: …".
std::vector<std::string> shown(const std::vector<PreparedMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages) {
        // The error is looked at first, so a message that carries one prints as an error whatever
        // else it holds. The detail is added only when there is one.
        if (message.error) {
            out.push_back("error: " + *message.error + (message.errorDetail ? " | " + *message.errorDetail : ""));
        } else if (message.prompt && message.prompt->as<PreparedMessage::Prompt::Shown>()) {
            out.push_back("user: " + *message.sentText);
        } else if (message.prompt) {
            out.push_back("stopped");
        } else {
            out.push_back("reply: " + message.blocks.front().as<PreparedMessage::Block::Text>()->text);
        }
    }
    return out;
}

} // namespace

// Runs merged() over one history of three turns: p1 with r1, p2 with the interruption i2, p3 with
// r3. Turns are counted from 1 by the shown prompts, and an interruption is none: a stop of turn 2
// lands on i2, a stop of turn 3 after r3.
TEST(SessionNotes, NotesFoldIntoTheHistoryWhereTheyHappened) {
    const std::vector<PreparedMessage> history{prompt("p1", "Draw"), reply("r1", "Done"), prompt("p2", "Again"),
                                               interruption("i2"), prompt("p3", "Once more"), reply("r3", "Half")};
    struct Case {
        const char* what;
        std::vector<SessionNote> notes;
        std::vector<std::string> rows;
    };
    // The two kinds treat their turn differently. An answer with turn 1 stands after everything of
    // turn 1 and before p2, with turn 0 before p1, and with turn 9 it still comes out, at the end.
    // A stop with turn 7 has no turn to belong to and vanishes. An answer gives two rows, the
    // typed command and the error with its text; a stop gives one.
    const std::vector<Case> cases{
        {"no notes", {}, {"user: Draw", "reply: Done", "user: Again", "stopped", "user: Once more", "reply: Half"}},
        {"a stopped turn's reason takes the place of its Stopped",
         {{Kind::stopped, 2, "", "offline", "raw words"}},
         {"user: Draw", "reply: Done", "user: Again", "error: Stopped \u00B7 offline | raw words", "user: Once more",
          "reply: Half"}},
        {"a stopped turn without a Stopped gets it at its end",
         {{Kind::stopped, 3, "", "offline", std::nullopt}},
         {"user: Draw", "reply: Done", "user: Again", "stopped", "user: Once more", "reply: Half",
          "error: Stopped \u00B7 offline"}},
        {"answers come back between the turns, in order, and are no turns of the session",
         {{Kind::answered, 1, "/login", "run it", std::nullopt},
          {Kind::answered, 1, "/logout", "run that", std::nullopt},
          {Kind::stopped, 2, "", "offline", std::nullopt}},
         {"user: Draw", "reply: Done", "user: /login", "error: run it", "user: /logout", "error: run that",
          "user: Again", "error: Stopped \u00B7 offline", "user: Once more", "reply: Half"}},
        {"an answer before any turn, and one after the last",
         {{Kind::answered, 0, "/login", "first", std::nullopt}, {Kind::answered, 9, "/login", "last", std::nullopt}},
         {"user: /login", "error: first", "user: Draw", "reply: Done", "user: Again", "stopped", "user: Once more",
          "reply: Half", "user: /login", "error: last"}},
        {"a turn the history does not reach is left out",
         {{Kind::stopped, 7, "", "offline", std::nullopt}},
         {"user: Draw", "reply: Done", "user: Again", "stopped", "user: Once more", "reply: Half"}},
    };
    for (const auto& c : cases) {
        // Compares the whole list of rows, so a note in the wrong place, a doubled one and a lost
        // Stopped all fail here.
        EXPECT_EQ(shown(SessionNotes::merged(history, c.notes)), c.rows) << c.what;
    }
    // The answers' prompts are marked as answered, so the chat never counts them as turns.
    for (const auto& message : SessionNotes::merged(history, {{Kind::answered, 1, "/login", "run it", std::nullopt}})) {
        // The answer's second message, the error, has no prompt and is passed over by both
        // branches. The prompts of the history must come out with no answered mark.
        if (message.prompt && message.sentText == "/login") {
            EXPECT_EQ(message.answered, "/login");
        } else if (message.prompt) {
            EXPECT_EQ(message.answered, std::nullopt) << *message.sentText;
        }
    }
    // A replaced Stopped keeps its message's id, so a later read knows it.
    auto merged = SessionNotes::merged(history, {{Kind::stopped, 2, "", "offline", std::nullopt}});
    // Index 3 is the place of i2 after p1, r1 and p2: the error is put in its place, not added
    // beside it.
    EXPECT_EQ(merged[3].uuid, "i2");
}

TEST(SessionNotes, TheFileFormKeepsWhatCanBeReadAndLeavesTheRestOut) {
    // The pair covers both kinds, a detail and none, text beyond ASCII and turn 0, which is valid
    // for an answer, so the round trip would show a field lost on either way.
    const std::vector<SessionNote> notes{{Kind::stopped, 3, "", "Codex could not reach its service", "raw \u00B7 words"},
                                         {Kind::answered, 0, "/login", "Run claude auth login.", std::nullopt}};
    EXPECT_EQ(SessionNote::decoded(SessionNote::encoded(notes)), notes);

    struct Case {
        const char* what;
        std::string bytes;
        std::size_t kept;
    };
    // A fault in the object around the list costs every note, while a fault in one entry costs
    // that entry alone. Of two "notes" members the last counts, even when it is no list, which is
    // why the last but two keeps 0. Of the nine entries in the last case only the final one stays:
    // turn 0 is refused for a stop and accepted for an answer, and an answer without its prompt is
    // refused.
    const std::vector<Case> cases{
        {"not JSON", "{notes", 0},
        {"not an object", "[1,2]", 0},
        {"no list", R"({"notes":{}})", 0},
        {"something after the object", R"({"version":2,"notes":[{"kind":"stopped","turn":1,"text":"x"}]} x)", 0},
        {"brackets that do not pair", R"({"version":2,"notes":[{"kind":"stopped","turn":1,"text":"x"]]})", 0},
        {"a string without its end", R"({"version":2,"notes":[{"kind":"stopped","turn":1,"text":"x}]})", 0},
        {"a member without its colon", R"({"version" 2,"notes":[{"kind":"stopped","turn":1,"text":"x"}]})", 0},
        {"a byte order mark, the version after the notes",
         "\xEF\xBB\xBF" R"({"notes":[{"kind":"stopped","turn":1,"text":"x"}], "version":2})", 1},
        {"the last of two lists", R"({"notes":[],"version":2,"notes":[{"kind":"stopped","turn":1,"text":"x"}]})", 1},
        {"a list after a list", R"({"notes":[{"kind":"stopped","turn":1,"text":"x"}],"notes":{}})", 0},
        {"an escaped quote and brackets in a text",
         R"({"version":2,"notes":[{"kind":"stopped","turn":1,"text":"a \"]}\\"},{"kind":"stopped","turn":2,"text":"y"}]})",
         2},
        {"entries of every fault",
         R"({"notes":[1,{"kind":"stopped","turn":0,"text":"x"},{"kind":"stopped","turn":2.5,"text":"x"},)"
         R"({"kind":"later","turn":2,"text":"x"},{"kind":"stopped","turn":2,"text":""},)"
         R"({"kind":"answered","turn":1,"text":"x"},{"kind":"stopped","turn":"2","text":"x"},)"
         R"({"kind":"stopped","turn":-4,"text":"x"},{"kind":"answered","turn":0,"prompt":"/login","text":"ok"}]})",
         1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionNote::decoded(c.bytes).size(), c.kept) << c.what;
    }
    // A file of the first form counted the answers as turns: each turn is counted again without
    // the answers before it, and a stopped turn left with none is dropped.
    const std::string notes1 =
        R"({"kind":"answered","turn":1,"prompt":"/login","text":"a"},{"kind":"answered","turn":2,"prompt":"/model","text":"b"},)"
        R"({"kind":"stopped","turn":4,"text":"offline"},{"kind":"answered","turn":4,"prompt":"/cost","text":"c"},)"
        R"({"kind":"stopped","turn":3,"text":"gone"})";
    EXPECT_EQ(SessionNote::decoded(R"({"notes":[)" + notes1 + "]}"),
              (std::vector<SessionNote>{{Kind::answered, 1, "/login", "a", std::nullopt},
                                        {Kind::answered, 1, "/model", "b", std::nullopt},
                                        {Kind::stopped, 2, "", "offline", std::nullopt},
                                        {Kind::answered, 2, "/cost", "c", std::nullopt}}));
    // The same notes written by this form stand as they are.
    EXPECT_EQ(SessionNote::decoded(R"({"version":2,"notes":[)" + notes1 + "]}").size(), 5u);
    // The version has to be written, or the next read would take the file for the first form and
    // count its turns down again.
    EXPECT_NE(SessionNote::encoded(notes).find(R"("version": 2)"), std::string::npos) << SessionNote::encoded(notes);
    // Long texts are cut on a character boundary; only the newest notes are kept.
    std::string longText(SessionNote::textLimit - 1, 'a');
    // Each of these characters takes two bytes in UTF-8. With textLimit - 1 letters before them, a
    // cut at the limit would fall inside the first one, so it goes as a whole and only the letters
    // stay.
    longText += "\u00E9\u00E9";
    std::vector<SessionNote> many(SessionNote::limit + 5, SessionNote{Kind::stopped, 1, "", longText, std::nullopt});
    // Only the last note differs, so finding turn 9 at the back shows that the surplus of five was
    // taken from the front, the older end.
    many.back().turn = 9;
    const auto back = SessionNote::decoded(SessionNote::encoded(many));
    ASSERT_EQ(back.size(), SessionNote::limit);
    EXPECT_EQ(back.back().turn, 9);
    EXPECT_EQ(back.front().text, std::string(SessionNote::textLimit - 1, 'a'));
}

// A notes file far bigger than any the application writes (15 MB): the newest notes it can keep
// are read from its end, the ones it leaves out are never parsed (bench/SessionNotesBench times
// it), and what is kept is what reading it all would keep.
TEST(SessionNotes, TheNewestNotesOfABigFileAreKept) {
    std::vector<SessionNote> all;
    const std::string text(900, 'w');
    // The size of the list ends the loop, not the turn. The turn is also part of the text, so no
    // two notes are equal and a window shifted by one note would be noticed.
    for (std::int64_t turn = 1; all.size() < 16000; ++turn) {
        all.push_back({Kind::stopped, turn, "", text + std::to_string(turn), std::nullopt});
    }
    std::string items;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The comma goes before each item but the first, which keeps the joined text a valid JSON
        // list. An item comes to about 945 bytes, and 16000 of them to some 15 million.
        items += (i == 0 ? "" : ",") + nlohmann::json{{"kind", "stopped"}, {"turn", all[i].turn}, {"text", all[i].text}}.dump();
    }
    // The last note cannot be kept; the one before it is kept though it comes after the limit.
    items += R"(,{"kind":"stopped","turn":0,"text":"no turn"})";
    const std::string bytes = R"({"notes":[)" + items + R"(],"version":2})";
    // Guards the test itself: with shorter notes it would still pass but no longer try a big file.
    ASSERT_GT(bytes.size(), 14u << 20);
    const auto kept = SessionNote::decoded(bytes);
    ASSERT_EQ(kept.size(), SessionNote::limit);
    // The refused last entry must not use up one of the places: the limit counts the notes kept,
    // not the entries looked at, and they come back oldest first.
    EXPECT_EQ(kept, std::vector<SessionNote>(all.end() - SessionNote::limit, all.end()));
}

TEST(SessionNotes, OneFilePerSessionPrivateAndOnlyForPlainSessionIds) {
    test::TempDir dir;
    // Both folders lie in the temporary one, so nothing touches the real home. The path expected
    // below shows that XDG_DATA_HOME decides when it is set.
    const Environment environment{{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir / "data").string()}};
    // The id becomes part of a file name. One with path separators gives no path at all, and
    // neither does one that starts with a hyphen, though hyphens further in are accepted.
    EXPECT_EQ(SessionNotes::file(environment, agent::Harness::codex, "../../etc"), std::nullopt);
    EXPECT_EQ(SessionNotes::file(environment, agent::Harness::claude, "-rf"), std::nullopt);
    const auto file = SessionNotes::file(environment, agent::Harness::claude, "0b6f2c1e-7a51");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir / "data" / "Korvanta" / "Sessions" / "claude-0b6f2c1e-7a51.json");
    EXPECT_TRUE(SessionNotes::read(*file).empty()) << "no file, no notes";
    // Neither the folder nor the file exists yet: the first add() makes both, and the second keeps
    // the note already there.
    SessionNotes::add(*file, {Kind::answered, 0, "/login", "Run it.", std::nullopt});
    SessionNotes::add(*file, {Kind::stopped, 1, "", "offline", std::nullopt});
    EXPECT_EQ(SessionNotes::read(*file).size(), 2u);
    // The mask leaves only the permission bits to compare: 0700 for the folder and 0600 for the
    // file.
    EXPECT_EQ(fs::status(file->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A damaged file reads as none and is replaced whole by the next note.
    test::writeFile(*file, "{\"notes\": [");
    EXPECT_TRUE(SessionNotes::read(*file).empty());
    SessionNotes::add(*file, {Kind::stopped, 2, "", "offline", std::nullopt});
    EXPECT_EQ(SessionNotes::read(*file).size(), 1u);

    // The answers of a chat without a session wait in a file of the chat's own, replaced whole
    // and removed once they have a session.
    EXPECT_EQ(SessionNotes::waitingFile(environment, agent::Harness::claude, "../k"), std::nullopt);
    // A key of the chat takes the place of the session id in the name, and the folder Waiting
    // keeps these files apart from those of the sessions.
    const auto waiting = SessionNotes::waitingFile(environment, agent::Harness::codex, "k3x9");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, dir / "data" / "Korvanta" / "Sessions" / "Waiting" / "codex-k3x9.json");
    const std::vector<SessionNote> answers{{Kind::answered, 0, "/login", "Run it.", std::nullopt},
                                           {Kind::answered, 0, "/status", "Open it.", std::nullopt}};
    SessionNotes::replace(*waiting, answers);
    EXPECT_EQ(SessionNotes::read(*waiting), answers);
    EXPECT_EQ(fs::status(waiting->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Unlike add(), replace() keeps nothing of what the file held: two answers go in above, and
    // only the second is left now.
    SessionNotes::replace(*waiting, {answers[1]});
    EXPECT_EQ(SessionNotes::read(*waiting), std::vector<SessionNote>{answers[1]});
    // An empty list takes the file away instead of writing one without notes.
    SessionNotes::replace(*waiting, {});
    EXPECT_FALSE(fs::exists(*waiting));
    SessionNotes::replace(*waiting, {}) /* nothing to remove */;
}
