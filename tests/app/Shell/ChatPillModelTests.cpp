#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Shell/ChatPillModel.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

class ChatPillModelTest : public test::ProjectFixture {};

TEST_F(ChatPillModelTest, ExpandingOnASetMakesItsEngineWithoutStartingIt) {
    addIcon("set-001", "sun");
    auto model = openLoaded();
    ChatPillModel pill;
    pill.setProject(model.get());
    EXPECT_DOUBLE_EQ(pill.restWidth(), 62);
    EXPECT_DOUBLE_EQ(pill.expandedWidth(), 99);
    EXPECT_DOUBLE_EQ(pill.height(), 36);

    // The library page has no chat: nothing is made, expanded or not.
    pill.setExpanded(true);
    EXPECT_FALSE(pill.hasScope());
    EXPECT_FALSE(pill.canStartNewSession());
    EXPECT_TRUE(hub->conversations().empty());
    pill.setExpanded(false);

    // On a set's page the pill at rest makes nothing either; expanding makes the set's engine.
    model->show(Route::ofSet("set-001"));
    EXPECT_TRUE(pill.hasScope());
    EXPECT_TRUE(hub->conversations().empty());
    pill.setExpanded(true);
    const auto scope = agent::ConversationScope::set("set-001");
    ASSERT_TRUE(hub->conversations().contains(scope));
    AgentSession* chat = hub->conversations().at(scope);
    EXPECT_EQ(pill.followed(), chat);
    EXPECT_EQ(chat->host(), nullptr) << "no agent process";
    EXPECT_TRUE(chat->hosts().empty());
    EXPECT_EQ(chat->status(), AgentSession::Status::idle) << "not activated";
    EXPECT_TRUE(pill.canStartNewSession());

    // Moving to an icon's page while expanded makes that icon's engine as well.
    model->open(*model->icon("set-001", "sun"), std::nullopt);
    EXPECT_TRUE(hub->conversations().contains(agent::ConversationScope::icon("set-001", "sun")));
    EXPECT_EQ(hub->conversations().size(), 2u);

    // A working chat takes "New Session" away and shows the dot.
    model->show(Route::ofSet("set-001"));
    QSignalSpy state(&pill, &ChatPillModel::stateChanged);
    chat->setBusy(true);
    EXPECT_FALSE(pill.canStartNewSession());
    EXPECT_TRUE(pill.chatBusy());
    EXPECT_GE(state.count(), 1);
    pill.menuOpening();
    pill.newSession();
    EXPECT_TRUE(chat->busy()) << "a busy chat keeps its session";
    chat->setBusy(false);
    EXPECT_TRUE(pill.canStartNewSession());
    EXPECT_FALSE(pill.chatBusy());
}

// The session menu is the chat's it was opened for: when the page moves to another chat while it
// is open, it is told to close, and an item chosen then starts nothing in either chat.
TEST_F(ChatPillModelTest, TheSessionMenuActsOnlyOnTheChatItWasOpenedFor) {
    addIcon("set-001", "sun");
    auto model = openLoaded();
    ChatPillModel pill;
    pill.setProject(model.get());
    model->show(Route::ofSet("set-001"));
    pill.setExpanded(true);
    AgentSession* setChat = pill.engine();
    ASSERT_NE(setChat, nullptr);
    QSignalSpy left(&pill, &ChatPillModel::menuChatLeft);

    pill.menuOpening();
    model->open(*model->icon("set-001", "sun"), std::nullopt);
    AgentSession* iconChat = pill.engine();
    ASSERT_NE(iconChat, setChat);
    EXPECT_EQ(left.count(), 1);
    pill.newSession();
    pill.openInTerminal();
    EXPECT_EQ(setChat->status(), AgentSession::Status::idle);
    EXPECT_EQ(iconChat->status(), AgentSession::Status::idle);

    // Opened again on the icon's page, it acts on the icon's chat.
    pill.menuOpening();
    pill.newSession();
    EXPECT_NE(iconChat->status(), AgentSession::Status::idle) << "activated for its new session";
    EXPECT_EQ(setChat->status(), AgentSession::Status::idle);
}

TEST_F(ChatPillModelTest, TheToggleFlipsThePaneAndItsHelpFollows) {
    addIcon("set-001", "sun");
    auto model = openLoaded();
    ChatPillModel pill;
    pill.setProject(model.get());
    struct Case {
        bool open;
        const char* label;
        const char* help;
    };
    model->setChatPaneOpen(true);
    for (const Case& c : std::vector<Case>{{false, "Show chat", "Show chat (Ctrl+Shift+A)"},
                                           {true, "Hide chat", "Hide chat (Ctrl+Shift+A)"}}) {
        pill.toggle();
        EXPECT_EQ(model->chatPaneOpen(), c.open);
        EXPECT_EQ(pill.chatPaneOpen(), c.open);
        EXPECT_EQ(pill.toggleLabel(), QString::fromUtf8(c.label));
        EXPECT_EQ(pill.toggleHelp(), QString::fromUtf8(c.help));
    }
    EXPECT_EQ(settings->value("chatPaneOpen").toString(), QStringLiteral("true")) << "stored by the model";

    // With no scope the dot shows while any chat of the project works.
    model->show(Route::library());
    EXPECT_FALSE(pill.chatBusy());
    model->agentBusyChanged(agent::ConversationScope::icon("set-001", "sun"), true);
    EXPECT_TRUE(pill.chatBusy());

    // The model going away leaves a pill that answers nothing and does nothing.
    model.reset();
    EXPECT_FALSE(pill.chatPaneOpen());
    EXPECT_FALSE(pill.hasScope());
    pill.toggle();
    pill.openInTerminal();
    pill.newSession();
}

} // namespace
} // namespace korvanta::app
