/*
 * Checks the on-disk JSON of icons, sets and projects in both directions, then the per-tool lists
 * of chat session ids. The golden tests compare encoded text exactly and, for icons, read it back;
 * the decoding tests feed small JSON texts through fromJSON to fix the defaults, required keys and
 * error kinds. The chat tests work on plain maps keyed by tool name: one holds the current id, the
 * other the history that record changes in place and sessions filters.
 */
#include <gtest/gtest.h>

#include "core/Store/ChatSessions.hpp"
#include "core/Store/Icon.hpp"
#include "core/Store/IconSet.hpp"
#include "core/Base/JSONDecode.hpp"
#include "core/Store/Project.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;

namespace {

nlohmann::json parse(const char* text) { return nlohmann::json::parse(text); }

// Runs the body and turns whatever it throws into a kind that can be compared. A plain decoding
// error becomes io, so a test expecting newerSchema also proves that the schema check came before
// the missing fields were noticed. When nothing is thrown the failure is already recorded, and the
// last return only supplies a value.
StoreError::Kind kindOf(auto&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error.kind();
    } catch (const std::exception&) {
        return StoreError::Kind::io; // a decoding error; the store wraps it as io
    }
    ADD_FAILURE() << "no error";
    return StoreError::Kind::invalidArgument;
}

} // namespace

TEST(Records, IconGoldenFile) {
    Icon icon = Icon::make("blue-glass-warm", "Blue glass, warm rim", *StateCoding::parseDate("2025-03-04T05:06:07Z"),
                           "claude-code", std::nullopt, "The same glass drop, with a warmer orange rim",
                           IconParent{"set-001", "blue-glass"}, {IconRef::file("rim.png")},
                           GeneratorInfo{"openai-images", "gpt-image-2.5-flare"}, ImageInfo{1024, 1024, true});
    // No mode was passed to make; refine follows from the parent being given.
    EXPECT_EQ(icon.mode, IconMode::refine);
    // Keys are in alphabetical order at every level, the indent is two spaces and the text ends
    // with a newline. A new or renamed field changes this text, so it must be updated together
    // with toJSON.
    const char* expected = R"({
  "archived": false,
  "by": "claude-code",
  "chat": {},
  "chatHistory": {},
  "created": "2025-03-04T05:06:07Z",
  "favorite": false,
  "fixAttempts": null,
  "fixes": null,
  "generator": {
    "model": "gpt-image-2.5-flare",
    "tool": "openai-images"
  },
  "image": {
    "alpha": true,
    "height": 1024,
    "width": 1024
  },
  "mode": "refine",
  "parent": {
    "icon": "blue-glass",
    "set": "set-001"
  },
  "prompt": "The same glass drop, with a warmer orange rim",
  "refs": [
    {
      "path": "rim.png"
    }
  ],
  "schema": 1,
  "slug": "blue-glass-warm",
  "title": "Blue glass, warm rim"
}
)";
    EXPECT_EQ(StateCoding::encode(icon.toJSON()), expected);
    EXPECT_EQ(Icon::fromJSON(parse(expected)), icon);
}

TEST(Records, SetAndProjectGoldenFiles) {
    IconSet set{"set-001", "Untitled set", *StateCoding::parseDate("2025-03-04T05:06:07Z"), {}, {}, false};
    EXPECT_EQ(StateCoding::encode(set.toJSON()), R"({
  "archived": false,
  "chat": {},
  "chatHistory": {},
  "created": "2025-03-04T05:06:07Z",
  "id": "set-001",
  "schema": 1,
  "title": "Untitled set"
}
)");
    // The absent optional leaves no key at all here, whereas an icon writes its absent optionals
    // as null.
    Project project{1, *StateCoding::parseDate("2025-03-04T05:06:07Z"), std::nullopt};
    EXPECT_EQ(StateCoding::encode(project.toJSON()), "{\n  \"created\": \"2025-03-04T05:06:07Z\",\n  \"schema\": 1\n}\n");
}

TEST(Records, MinimalIconReadsDefaultsAndWritesAllKeys) {
    // Only slug, title, created and image are given. Everything else, the schema included, has to
    // come from defaults.
    auto icon = Icon::fromJSON(parse(
        R"({"slug":"a","title":"A","created":"2025-03-04T05:06:07Z","image":{"width":1,"height":2,"alpha":false}})"));
    EXPECT_EQ(icon.mode, IconMode::generate);
    EXPECT_EQ(icon.by, "");
    EXPECT_FALSE(icon.parent);
    EXPECT_TRUE(icon.refs.empty());
    EXPECT_FALSE(icon.fixes);
    EXPECT_FALSE(icon.fixAttempts);
    auto json = icon.toJSON();
    // The count catches a key that is dropped or added on writing, even one that no other line
    // here names.
    EXPECT_EQ(json.size(), 17u);
    // at() throws on a missing key, so this tells a key written as null from one left out.
    for (const char* key : {"parent", "generator", "fixes", "fixAttempts"}) {
        EXPECT_TRUE(json.at(key).is_null()) << key;
    }
    EXPECT_EQ(json.at("schema"), 1);
}

TEST(Records, DecodingTable) {
    const char* base = R"("slug":"a","title":"A","created":"2025-03-04T05:06:07Z","image":{"width":1,"height":2,"alpha":false})";
    // The base text has no braces, so the extra text must bring its own leading comma. Each case
    // then differs from a valid icon only in what it adds.
    auto withBase = [&](const std::string& extra) { return parse(("{" + std::string(base) + extra + "}").c_str()); };

    // A newer schema wins over every other problem.
    EXPECT_EQ(kindOf([&] { Icon::fromJSON(parse(R"({"schema":2})")); }), StoreError::Kind::newerSchema);
    EXPECT_EQ(kindOf([&] { IconSet::fromJSON(parse(R"({"schema":2})")); }), StoreError::Kind::newerSchema);
    EXPECT_EQ(kindOf([&] { Project::fromJSON(parse(R"({"schema":2})")); }), StoreError::Kind::newerSchema);
    // project.json needs a schema; the others read a missing one as current.
    EXPECT_THROW(Project::fromJSON(parse(R"({"created":"2025-03-04T05:06:07Z"})")), JSONDecode::Error);
    // An older schema number such as 0 is still read; 2 is refused because it is above the current
    // 1.
    EXPECT_NO_THROW(Icon::fromJSON(withBase(R"(,"schema":0)")));
    // Wrong types fail even where a default exists; unknown enum texts fail.
    EXPECT_THROW(Icon::fromJSON(withBase(R"(,"archived":"yes")")), JSONDecode::Error);
    EXPECT_THROW(Icon::fromJSON(withBase(R"(,"mode":"edit")")), JSONDecode::Error);
    EXPECT_THROW(Icon::fromJSON(withBase(R"(,"fixAttempts":[{"kind":"magic","transparent":true,"seconds":1}])")),
                 JSONDecode::Error);
    // This is the base text without its image, which shows that image has no default.
    EXPECT_THROW(Icon::fromJSON(parse(R"({"slug":"a","title":"A","created":"2025-03-04T05:06:07Z"})")),
                 JSONDecode::Error);
    // Parent without mode refines; explicit generate stays.
    EXPECT_EQ(Icon::fromJSON(withBase(R"(,"parent":{"set":"set-001","icon":"b"})")).mode, IconMode::refine);
    EXPECT_EQ(Icon::fromJSON(withBase(R"(,"parent":{"set":"set-001","icon":"b"},"mode":"generate")")).mode,
              IconMode::generate);
    // Empty fixes stays an empty list; null stays absent; the kind text round-trips.
    auto icon = Icon::fromJSON(
        withBase(R"(,"fixes":[],"fixAttempts":[{"kind":"transparency-edit","transparent":true,"seconds":1.4}])"));
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(icon.fixes);
    EXPECT_TRUE(icon.fixes->empty());
    EXPECT_EQ(icon.toJSON().at("fixes"), nlohmann::json::array());
    EXPECT_EQ(icon.toJSON().at("fixAttempts")[0].at("kind"), "transparency-edit");
    EXPECT_EQ(icon.toJSON().at("fixAttempts")[0].at("seconds"), 1.4);
    // Reference shapes.
    EXPECT_EQ(IconRef::file("x.png").toJSON(), parse(R"({"path":"x.png"})"));
    EXPECT_EQ(IconRef::iconRef("set-001", "a").toJSON(), parse(R"({"set":"set-001","icon":"a"})"));
}

// The history runs from oldest to newest. Recording a known id again leaves it where it was, so a,
// b, a gives a, b. The 99 further ids make 101 entries, and the oldest, a, falls out: b is then
// first and s98 last, with exactly 100 left.
TEST(ChatSessionsTest, RecordKeepsOrderAndTheNewestHundred) {
    std::map<std::string, std::vector<std::string>> history;
    ChatSessions::record("a", history, "claude");
    EXPECT_EQ(history.at("claude"), std::vector<std::string>{"a"});
    EXPECT_EQ(history.count("codex"), 0u);
    ChatSessions::record("b", history, "claude");
    ChatSessions::record("a", history, "claude");
    EXPECT_EQ(history.at("claude"), (std::vector<std::string>{"a", "b"}));
    for (int i = 0; i < 99; ++i) {
        ChatSessions::record("s" + std::to_string(i), history, "claude");
    }
    ASSERT_EQ(history.at("claude").size(), 100u);
    EXPECT_EQ(history.at("claude").front(), "b");
    EXPECT_EQ(history.at("claude").back(), "s98");
}

TEST(ChatSessionsTest, SessionsListsCurrentLastAndDropsHostileIds) {
    std::map<std::string, std::string> chat;
    std::map<std::string, std::vector<std::string>> history;
    EXPECT_TRUE(ChatSessions::sessions(chat, history, "claude").empty());
    chat["claude"] = "c";
    // The current id is listed even when the tool has no history entry yet.
    EXPECT_EQ(ChatSessions::sessions(chat, history, "claude"), std::vector<std::string>{"c"});
    // The current id c is already in the history, so it isn't added a second time. The three ids
    // that aren't plain tokens are dropped, while the repeated a stays: filtering doesn't remove
    // duplicates.
    history["claude"] = {"a", "c", "-rf", "../x", "x; touch pwned", "a"};
    EXPECT_EQ(ChatSessions::sessions(chat, history, "claude"), (std::vector<std::string>{"a", "c", "a"}));
    // The current id passes through the same filter as the history. This one starts with a hyphen,
    // as a command-line option does, so the result is unchanged.
    chat["claude"] = "--resume";
    EXPECT_EQ(ChatSessions::sessions(chat, history, "claude"), (std::vector<std::string>{"a", "c", "a"}));
    for (const char* ok : {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "thr_abc.1", "a-b"}) {
        EXPECT_TRUE(ChatSessions::isPlainToken(ok)) << ok;
    }
    // Dots and hyphens are fine inside a token, but a leading hyphen and the bare \"..\" are not.
    // The last case shows that the whole text has to match, including a trailing newline.
    for (const char* bad : {"", "-x", "a b", "a/b", "..", "a\n"}) {
        EXPECT_FALSE(ChatSessions::isPlainToken(bad)) << bad;
    }
}
