#include <gtest/gtest.h>

#include "agent/Conversation/ChatRetirement.hpp"
#include "agent/Conversation/Harness.hpp"
#include "agent/Conversation/QuitWarning.hpp"

using namespace korvanta::agent;

TEST(ChatLifetimeTests, QuitWarningTexts) {
    struct Case {
        std::int64_t chats;
        std::int64_t renders;
        std::optional<QuitWarning> expected;
    };
    const Case cases[] = {
        {0, 0, std::nullopt},
        {-1, 0, std::nullopt},
        {2, 0, QuitWarning{"2 chats are still working", "Quitting now stops the chats' turns."}},
        {1, 0, QuitWarning{"1 chat is still working", "Quitting now stops the chat's turn."}},
        {1, -3, QuitWarning{"1 chat is still working", "Quitting now stops the chat's turn."}},
        {0, 1,
         QuitWarning{"1 render is still running", "Quitting now cancels the render. The icon it would have made is lost."}},
        {-2, 3,
         QuitWarning{"3 renders are still running",
                     "Quitting now cancels the renders. The icons they would have made are lost."}},
        {1, 2,
         QuitWarning{"1 chat is still working and 2 renders are running",
                     "Quitting now stops the chat's turn and cancels the renders. The icons they would have made are lost."}},
        {12, 1,
         QuitWarning{"12 chats are still working and 1 render is running",
                     "Quitting now stops the chats' turns and cancels the render. The icon it would have made is lost."}},
        {1234567, 0, QuitWarning{"1234567 chats are still working", "Quitting now stops the chats' turns."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuitWarning::make(c.chats, c.renders), c.expected) << c.chats << " " << c.renders;
    }
}

TEST(ChatLifetimeTests, QuitWarningNamesTheRendersThatGoOn) {
    struct Case {
        std::int64_t chats;
        std::int64_t renders;
        std::int64_t goingOn;
        std::optional<QuitWarning> expected;
    };
    const Case cases[] = {
        // Renders that go on after quitting lose nothing: alone they never warn.
        {0, 0, 3, std::nullopt},
        {1, 0, 0, QuitWarning{"1 chat is still working", "Quitting now stops the chat's turn."}},
        {1, 0, 1,
         QuitWarning{"1 chat is still working",
                     "Quitting now stops the chat's turn. 1 render started outside Korvanta goes on after quitting."}},
        {0, 1, 2,
         QuitWarning{"1 render is still running",
                     "Quitting now cancels the render. The icon it would have made is lost. 2 renders started outside "
                     "Korvanta go on after quitting."}},
        {0, 2, -1,
         QuitWarning{"2 renders are still running",
                     "Quitting now cancels the renders. The icons they would have made are lost."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuitWarning::make(c.chats, c.renders, c.goingOn), c.expected) << c.chats << " " << c.renders << " " << c.goingOn;
    }
}

TEST(ChatLifetimeTests, ShouldRetire) {
    // idle, onScreen, hasRenders, homeAttached
    EXPECT_TRUE(ChatRetirement::shouldRetire(true, false, false, true));
    EXPECT_TRUE(ChatRetirement::shouldRetire(true, true, false, false));
    EXPECT_TRUE(ChatRetirement::shouldRetire(true, false, false, false));
    EXPECT_FALSE(ChatRetirement::shouldRetire(true, true, false, true));
    EXPECT_FALSE(ChatRetirement::shouldRetire(true, false, true, false));
    EXPECT_FALSE(ChatRetirement::shouldRetire(false, false, false, false));
}

TEST(ChatLifetimeTests, Harnesses) {
    EXPECT_EQ(allHarnesses[0], Harness::claude);
    EXPECT_EQ(allHarnesses[1], Harness::codex);
    EXPECT_EQ(harnessFromRawValue("claude"), Harness::claude);
    EXPECT_EQ(harnessFromRawValue("codex"), Harness::codex);
    EXPECT_FALSE(harnessFromRawValue("Claude"));
    EXPECT_FALSE(harnessFromRawValue("Codex"));
    EXPECT_EQ(displayName(Harness::claude), "Claude Code");
    EXPECT_EQ(shortName(Harness::claude), "Claude");
    EXPECT_EQ(displayName(Harness::codex), "Codex");
    EXPECT_EQ(executable(Harness::claude), "claude");
    EXPECT_EQ(executable(Harness::codex), "codex");
    EXPECT_EQ(rawValue(Harness::codex), "codex");
}
