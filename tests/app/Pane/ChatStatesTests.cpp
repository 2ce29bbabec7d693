#include <gtest/gtest.h>

#include <filesystem>

#include <QSignalSpy>

#include "TestSupport.hpp"
#include "agent/Conversation/AgentMessage.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Pane/ChatStates.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;

// A transcript kept off screen keeps its foot as it was: the states read nothing of the chat
// until they are live again, and then say what the chat is now.
TEST(ChatStates, NotLiveTheyKeepWhatTheySaidAndCatchUpWhenLiveAgain) {
    test::AppFixture app;
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "project/.korvanta/sets");
    test::FakeHub hub(dir.path() / "project");
    AgentSession chat(&hub, agent::ConversationScope::set("set-1"), true);
    chat.setStatus(AgentSession::Status::ready);
    ChatStates states;
    states.setSession(&chat);
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(states.loading());

    states.setLive(false);
    QSignalSpy footer(&states, &ChatStates::footerChanged);
    chat.setLoadingHistory(true);
    chat.setLoadingHistory(false);
    chat.absorb(PreparedMessage(agent::AgentMessage{"u1",
                                                    agent::AgentMessage::Role::user,
                                                    {agent::AgentBlock::text("Draw a sun")},
                                                    std::nullopt},
                                "/p", "korvanta"),
                false);
    EXPECT_EQ(footer.count(), 0);
    EXPECT_TRUE(states.empty());

    states.setLive(true);
    EXPECT_EQ(footer.count(), 1);
    EXPECT_FALSE(states.empty());
    chat.setLoadingHistory(true);
    EXPECT_TRUE(states.loading());
}
