// The order of the chats working now and the time each counts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/History/RunningOrder.hpp"

using namespace korvanta;
using namespace korvanta::app;
using agent::ConversationScope;

namespace {

Date at(long seconds) { return Date(std::chrono::seconds(seconds)); }

TaskActivity task(long started, std::optional<agent::TaskOutcome> outcome = std::nullopt) {
    return TaskActivity{agent::BackgroundTask{"t" + std::to_string(started), agent::BackgroundTask::Kind::shell, "job"},
                        at(started), std::nullopt, outcome};
}

std::string name(const ConversationScope& scope) { return scope.setID() + "/" + scope.slug().value_or(""); }

} // namespace

TEST(RunningOrder, RunningSince) {
    struct Case {
        const char* name;
        RunningChat chat;
        std::optional<Date> since;
    };
    const auto scope = ConversationScope::set("s");
    const Case cases[] = {
        {"the turn's start", {scope, false, at(500), {task(100)}}, at(500)},
        {"the earliest running task", {scope, false, std::nullopt, {task(300), task(200), task(100, agent::TaskOutcome::completed)}},
         at(200)},
        {"finished tasks tell nothing", {scope, false, std::nullopt, {task(100, agent::TaskOutcome::failed)}}, std::nullopt},
        {"nothing at all", {scope, false, std::nullopt, {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunningOrder::runningSince(c.chat), c.since);
    }
}

TEST(RunningOrder, Precedes) {
    struct Case {
        const char* name;
        std::vector<RunningChat> chats;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"a chat waiting for an answer comes first, though it started earlier",
         {{ConversationScope::set("a"), false, at(900), {}}, {ConversationScope::set("b"), true, at(100), {}}},
         {"b/", "a/"}},
        {"the latest start on top; a missing start is the distant past",
         {{ConversationScope::set("a"), false, std::nullopt, {}},
          {ConversationScope::set("b"), false, at(100), {}},
          {ConversationScope::set("c"), false, std::nullopt, {task(300)}}},
         {"c/", "b/", "a/"}},
        {"equal starts: icons before sets, by set id then slug, a prefix first",
         {{ConversationScope::set("b"), false, std::nullopt, {}},
          {ConversationScope::set("a"), false, std::nullopt, {}},
          {ConversationScope::icon("b", "a"), false, std::nullopt, {}},
          {ConversationScope::icon("a", "sun2"), false, std::nullopt, {}},
          {ConversationScope::icon("a", "sun"), false, std::nullopt, {}},
          {ConversationScope::set("a-b"), false, std::nullopt, {}}},
         {"a/sun", "a/sun2", "b/a", "a/", "a-b/", "b/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chats = c.chats;
        // Every starting order sorts the same way.
        for (int turn = 0; turn < static_cast<int>(chats.size()); ++turn) {
            std::rotate(chats.begin(), chats.begin() + 1, chats.end());
            auto sorted = chats;
            std::sort(sorted.begin(), sorted.end(), RunningOrder::precedes);
            std::vector<std::string> order;
            for (const auto& chat : sorted) {
                order.push_back(name(chat.scope));
            }
            EXPECT_EQ(order, c.order);
        }
    }
}
