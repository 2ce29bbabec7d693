#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/Chat/Pane/TranscriptRetention.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

using Scope = agent::ConversationScope;

// The hub's chats by set id, each with its conversation counter.
struct Hub {
    std::map<std::string, std::unique_ptr<QObject>> agents;
    std::map<std::string, int> conversations;

    QObject* agent(const std::string& set) {
        auto& held = agents[set];
        if (!held) {
            held = std::make_unique<QObject>();
        }
        return held.get();
    }
    TranscriptRetention::Asked ask(const std::string& set) {
        return {agent(set), Scope::set(set), conversations[set]};
    }
    TranscriptRetention::Lookup lookup() {
        return [this](const Scope& scope) -> QObject* {
            const auto found = agents.find(scope.setID());
            return found == agents.end() ? nullptr : found->second.get();
        };
    }
};

// Each slot as "<set>#<conversation>" in drawing order.
std::vector<std::string> built(const TranscriptRetention& retention) {
    std::vector<std::string> out;
    for (const auto& slot : retention.kept()) {
        out.push_back(slot.id.scope.setID() + "#" + std::to_string(slot.id.conversation));
    }
    return out;
}

std::vector<std::string> recency(const TranscriptRetention& retention) {
    std::vector<std::string> out;
    for (const auto& id : retention.recency()) {
        out.push_back(id.scope.setID() + "#" + std::to_string(id.conversation));
    }
    return out;
}

} // namespace

TEST(TranscriptRetention, KeepsTheTwoLatestChatsAndBuildsOnlyWhatIsNew) {
    // Each step: the chat shown ("" for none, "+A" for a New Session in A first), then the
    // kept transcripts and recency after it, and the current one.
    struct Step {
        std::string show;
        std::vector<std::string> built;
        std::vector<std::string> recency;
        std::optional<std::string> current;
    };
    const std::vector<Step> steps{
        {"A", {"A#0"}, {"A#0"}, "A#0"},
        {"B", {"A#0", "B#0"}, {"A#0", "B#0"}, "B#0"},
        {"C", {"B#0", "C#0"}, {"B#0", "C#0"}, "C#0"},
        {"B", {"B#0", "C#0"}, {"C#0", "B#0"}, "B#0"},
        {"B", {"B#0", "C#0"}, {"C#0", "B#0"}, "B#0"},
        {"A", {"B#0", "A#0"}, {"B#0", "A#0"}, "A#0"},
        {"+A", {"B#0", "A#1"}, {"B#0", "A#1"}, "A#1"},
        {"", {"B#0", "A#1"}, {"B#0", "A#1"}, "A#1"},
        {"B", {"B#0", "A#1"}, {"A#1", "B#0"}, "B#0"},
    };
    Hub hub;
    TranscriptRetention retention;
    std::vector<QObject*> builtFor;
    for (const auto& step : steps) {
        std::optional<TranscriptRetention::Asked> asked;
        std::string set = step.show;
        if (!set.empty() && set.front() == '+') {
            set.erase(0, 1);
            ++hub.conversations[set];
        }
        if (!set.empty()) {
            asked = hub.ask(set);
        }
        const auto before = retention.kept();
        const auto current = retention.show(asked, hub.lookup());
        SCOPED_TRACE("show " + step.show);
        EXPECT_EQ(built(retention), step.built);
        EXPECT_EQ(recency(retention), step.recency);
        ASSERT_EQ(current.has_value(), step.current.has_value());
        if (current) {
            EXPECT_EQ(current->id.scope.setID() + "#" + std::to_string(current->id.conversation), *step.current);
            EXPECT_EQ(current->agent, hub.agent(current->id.scope.setID()));
        }
        // Going back to a kept chat keeps its slot as it was.
        if (step.show == "B" && before.size() == 2 && before.front().id.scope.setID() == "B") {
            EXPECT_EQ(retention.kept().front(), before.front());
        }
    }
}

TEST(TranscriptRetention, AChatTheHubDroppedOrReplacedLosesItsTranscript) {
    Hub hub;
    TranscriptRetention retention;
    retention.show(hub.ask("A"), hub.lookup());
    retention.show(hub.ask("B"), hub.lookup());

    hub.agents.erase("A");
    auto current = retention.show(std::nullopt, hub.lookup());
    EXPECT_EQ(built(retention), (std::vector<std::string>{"B#0"}));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id.scope.setID(), "B");

    // The hub made a new engine for B (say after its set was deleted and made again).
    hub.agents["B"] = std::make_unique<QObject>();
    current = retention.show(std::nullopt, hub.lookup());
    EXPECT_TRUE(retention.kept().empty());
    EXPECT_TRUE(retention.recency().empty());
    EXPECT_FALSE(current);

    current = retention.show(hub.ask("B"), hub.lookup());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->agent, hub.agents["B"].get());
}

TEST(TranscriptRetention, SetAndIconChatsOfOneSetAreApart) {
    Hub hub;
    QObject icon;
    TranscriptRetention retention;
    const auto lookup = [&](const Scope& scope) -> QObject* {
        return scope.slug() ? &icon : hub.lookup()(scope);
    };
    retention.show(hub.ask("A"), lookup);
    retention.show(TranscriptRetention::Asked{&icon, Scope::icon("A", "a"), 0}, lookup);
    ASSERT_EQ(retention.kept().size(), 2u);
    EXPECT_EQ(retention.kept()[0].agent, hub.agent("A"));
    EXPECT_EQ(retention.kept()[1].agent, &icon);
}
