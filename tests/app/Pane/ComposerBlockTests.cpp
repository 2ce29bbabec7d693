#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QSignalSpy>

#include "app/Pane/ComposerBlock.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

using Status = AgentSession::Status;
using test::initLine;
using test::lines;

} // namespace

TEST(ComposerBlock, EnableMatrix) {
    using Inputs = ComposerBlock::Inputs;
    using Buttons = ComposerBlock::Buttons;
    // Buttons: field, options, send, stop.
    const struct {
        const char* name;
        Inputs inputs;
        Buttons buttons;
    } cases[] = {
        {"ready with a draft", {}, {true, true, false, false}},
        {"ready, draft written", {.blank = false}, {true, true, true, false}},
        {"busy: stop shows, field stays editable, options and send off",
         {.busy = true, .blank = false, .canSend = false},
         {true, false, false, true}},
        {"busy mock: options still off", {.busy = true, .mock = true, .blank = false}, {true, false, true, true}},
        {"tool missing: field and send off, options on so another agent can be chosen",
         {.status = Status::notInstalled, .blank = false, .canSend = false},
         {false, true, false, false}},
        {"tool being looked for: field on, options and send off",
         {.status = Status::locating, .blank = false, .canSend = false},
         {true, false, false, false}},
        {"idle: options off", {.status = Status::idle, .blank = false, .canSend = false}, {true, false, false, false}},
        {"mock while idle: options and send on", {.status = Status::idle, .mock = true, .blank = false},
         {true, true, true, false}},
        {"mock with a blank draft: send off", {.status = Status::idle, .mock = true}, {true, true, false, false}},
        {"an image still loading: send off", {.blank = false, .loadingImages = 1}, {true, true, false, false}},
        {"chat behind the session list: field and send off",
         {.active = false, .blank = false},
         {false, true, false, false}},
        {"the chat cannot send (history loading)", {.blank = false, .canSend = false}, {true, true, false, false}},
    };
    for (const auto& c : cases) {
        const Buttons got = ComposerBlock::buttons(c.inputs);
        EXPECT_EQ(got.field, c.buttons.field) << c.name;
        EXPECT_EQ(got.options, c.buttons.options) << c.name;
        EXPECT_EQ(got.send, c.buttons.send) << c.name;
        EXPECT_EQ(got.stop, c.buttons.stop) << c.name;
    }
}

class ComposerBlockChat : public test::ClaudeChatTest {};

TEST_F(ComposerBlockChat, FollowsTheChatAndStopInterruptsTheRunningTurn) {
    ComposerBlock block;
    block.setSession(session.get());
    EXPECT_EQ(block.placeholder(), "Describe a direction, or ask for changes");
    EXPECT_FALSE(block.sendEnabled());
    EXPECT_EQ(block.modelText(), "Default");
    EXPECT_EQ(block.optionsValue(), "Claude Code, Default, Adaptive style, Standard permissions");

    QSignalSpy buttons(&block, &ComposerBlock::buttonsChanged);
    session->setDraft(ComposerDraft{{ComposerDraft::Part::text("Make it rain")}});
    EXPECT_TRUE(block.sendEnabled());
    EXPECT_EQ(buttons.count(), 1);

    // The stand-in reads the prompt, starts its session and waits; the interrupt is the next
    // line it reads, and the turn then ends.
    script(1, {"read", initLine, "read",
               R"(out {"type":"result","subtype":"error_during_execution","is_error":true,"terminal_reason":"interrupted"})"});
    block.send();
    ASSERT_TRUE(session->busy());
    EXPECT_TRUE(block.stopShown());
    EXPECT_FALSE(block.sendEnabled());
    EXPECT_EQ(block.placeholder(), "Claude Code is working\u2026");
    ASSERT_TRUE(test::waitUntil([&] { return session->host() && session->sessionID(); }));
    block.stop();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(block.stopShown());
    const auto input = lines(recorded("stdin-1"));
    ASSERT_GE(input.size(), 2u);
    EXPECT_NE(input[1].find("\"interrupt\""), std::string::npos) << input[1];
}

TEST_F(ComposerBlockChat, StopWithoutARunningTurnDoesNothing) {
    ComposerBlock block;
    block.setSession(session.get());
    block.stop();
    EXPECT_FALSE(session->host());
    EXPECT_FALSE(session->busy());
}
