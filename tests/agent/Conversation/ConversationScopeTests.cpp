#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

#include "TestSupport.hpp"
#include "agent/Conversation/ConversationScope.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using namespace korvanta::agent;

namespace {

class ConversationScopeTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.create());
        setID = store.createSet("Birds").id;
        Icon icon = Icon::make("robin", "Robin", StateCoding::now(), "test", std::nullopt, "a robin", std::nullopt,
                               {}, std::nullopt, ImageInfo{1024, 1024, false});
        ProjectStore::makeDirectory(store.iconFolder(setID, "robin"));
        store.writeJSON(icon, store.iconRecordURL(setID, "robin"));
    }

    IconSet setRecord() const { return store.readSet(setID); }

    test::TempDir dir;
    ProjectStore store{dir.path()};
    std::string setID;
};

TEST_F(ConversationScopeTests, EqualityAndHashing) {
    auto a = ConversationScope::set("set-001");
    auto b = ConversationScope::icon("set-001", "robin");
    EXPECT_EQ(a, ConversationScope::set("set-001"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.setID(), b.setID());
    EXPECT_FALSE(a.slug());
    EXPECT_EQ(b.slug(), std::optional<std::string>("robin"));
    std::unordered_set<ConversationScope> scopes{a, b, ConversationScope::icon("set-001", "robin"),
                                                 ConversationScope::icon("set-002", "robin")};
    EXPECT_EQ(scopes.size(), 3u);
}

TEST_F(ConversationScopeTests, MissingRecordsFailWithTheStoreError) {
    for (const auto& scope : {ConversationScope::set("set-009"), ConversationScope::icon(setID, "missing")}) {
        EXPECT_THROW(scope.storedChat(store), StoreError);
        EXPECT_THROW(scope.storedSession(Harness::claude, store), StoreError);
        EXPECT_THROW(scope.persistSession(std::string("abc"), Harness::claude, store), StoreError);
    }
}

TEST_F(ConversationScopeTests, EmptyChatState) {
    auto chat = ConversationScope::set(setID).storedChat(store);
    EXPECT_FALSE(chat.harness);
    EXPECT_TRUE(chat.current.empty());
    EXPECT_TRUE(chat.sessions.empty());
}

TEST_F(ConversationScopeTests, CodexIdOverAClaudeCurrentIdKeepsTheClaudeIdInHistory) {
    // A Claude session that is current but, written by hand, not in the history.
    IconSet set = setRecord();
    set.chat["claude"] = "claude-1";
    set.chatHistory["claude"] = {"claude-0"};
    store.writeJSON(set, store.setURL(setID));
    auto scope = ConversationScope::set(setID);
    EXPECT_EQ(scope.storedHarness(store), Harness::claude);

    scope.persistSession(std::string("thread-9"), Harness::codex, store);
    IconSet after = setRecord();
    EXPECT_EQ(after.chat, (std::map<std::string, std::string>{{"codex", "thread-9"}}));
    EXPECT_EQ(after.chatHistory["claude"], (std::vector<std::string>{"claude-0", "claude-1"}));
    EXPECT_EQ(after.chatHistory["codex"], (std::vector<std::string>{"thread-9"}));

    auto chat = scope.storedChat(store);
    EXPECT_EQ(chat.harness, Harness::codex);
    EXPECT_EQ(chat.current, (std::map<Harness, std::string>{{Harness::codex, "thread-9"}}));
    EXPECT_EQ(chat.sessions[Harness::claude], (std::vector<std::string>{"claude-0", "claude-1"}));
    EXPECT_EQ(scope.storedSessions(Harness::claude, store),
              (ConversationScope::StoredSessions{std::nullopt, {"claude-0", "claude-1"}}));
}

TEST_F(ConversationScopeTests, IconScopeKeepsItsSessionsInTheIconRecord) {
    auto scope = ConversationScope::icon(setID, "robin");
    scope.persistSession(std::string("s1"), Harness::claude, store);
    scope.persistSession(std::string("s1"), Harness::claude, store);
    scope.persistSession(std::string("s2"), Harness::claude, store);
    Icon icon = store.readIcon(setID, "robin").icon;
    EXPECT_EQ(icon.chat, (std::map<std::string, std::string>{{"claude", "s2"}}));
    EXPECT_EQ(icon.chatHistory["claude"], (std::vector<std::string>{"s1", "s2"}));
    EXPECT_TRUE(setRecord().chat.empty());
    EXPECT_EQ(scope.storedSession(Harness::claude, store), "s2");
    EXPECT_EQ(scope.storedSessions(Harness::claude, store),
              (ConversationScope::StoredSessions{std::string("s2"), {"s1", "s2"}}));

    // Persisting none removes only that agent's entry and keeps the history.
    scope.persistSession(std::nullopt, Harness::claude, store);
    icon = store.readIcon(setID, "robin").icon;
    EXPECT_TRUE(icon.chat.empty());
    EXPECT_EQ(icon.chatHistory["claude"], (std::vector<std::string>{"s1", "s2"}));
    auto chat = scope.storedChat(store);
    EXPECT_FALSE(chat.harness);
    EXPECT_TRUE(chat.current.empty());
    EXPECT_EQ(chat.sessions[Harness::claude], (std::vector<std::string>{"s1", "s2"}));
}

TEST_F(ConversationScopeTests, BothAgentsStoredReadsAsCodex) {
    IconSet set = setRecord();
    set.chat = {{"claude", "c1"}, {"codex", "x1"}};
    store.writeJSON(set, store.setURL(setID));
    EXPECT_EQ(ConversationScope::set(setID).storedHarness(store), Harness::codex);
}

TEST_F(ConversationScopeTests, HostileStoredIdsReadAsAbsent) {
    IconSet set = setRecord();
    set.chat = {{"claude", "../../../etc/passwd"}, {"codex", "--dangerous"}};
    set.chatHistory = {{"claude", {"ok-1", "a/b"}}};
    store.writeJSON(set, store.setURL(setID));
    auto scope = ConversationScope::set(setID);
    EXPECT_FALSE(scope.storedSession(Harness::claude, store));
    EXPECT_FALSE(scope.storedHarness(store));
    auto chat = scope.storedChat(store);
    EXPECT_TRUE(chat.current.empty());
    EXPECT_EQ(chat.sessions, (std::map<Harness, std::vector<std::string>>{{Harness::claude, {"ok-1"}}}));
}

} // namespace
