#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/Harness.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::agent {

// What a chat is about: a whole icon set, or one icon of a set. Keeps the chat's agent session
// ids in the set's or the icon's record. Store operations throw the store's StoreError.
class ConversationScope {
public:
    enum class Kind { set, icon };

    static ConversationScope set(std::string setID) { return ConversationScope(Kind::set, std::move(setID), {}); }
    static ConversationScope icon(std::string setID, std::string slug) {
        return ConversationScope(Kind::icon, std::move(setID), std::move(slug));
    }

    Kind kind() const { return kind_; }
    const std::string& setID() const { return setID_; }
    // The icon's slug; absent for a set.
    const std::optional<std::string>& slug() const { return slug_; }

    struct StoredSessions {
        std::optional<std::string> current;
        std::vector<std::string> all;
        bool operator==(const StoredSessions&) const = default;
    };
    struct StoredChat {
        std::optional<Harness> harness;
        std::map<Harness, std::string> current;
        std::map<Harness, std::vector<std::string>> sessions;
        bool operator==(const StoredChat&) const = default;
    };

    // Session ids that are not plain tokens never leave the record: they read as absent.
    std::optional<std::string> storedSession(Harness harness, const ProjectStore& store) const;
    std::optional<Harness> storedHarness(const ProjectStore& store) const;
    StoredSessions storedSessions(Harness harness, const ProjectStore& store) const;
    StoredChat storedChat(const ProjectStore& store) const;
    // Makes the session the agent's current one (none removes it) and retires the other agent's
    // current session into that agent's history.
    void persistSession(const std::optional<std::string>& session, Harness harness, ProjectStore& store) const;

    bool operator==(const ConversationScope&) const = default;

private:
    ConversationScope(Kind kind, std::string setID, std::optional<std::string> slug)
        : kind_(kind), setID_(std::move(setID)), slug_(std::move(slug)) {}

    struct Record {
        std::map<std::string, std::string> chat;
        std::map<std::string, std::vector<std::string>> chatHistory;
    };
    Record read(const ProjectStore& store) const;
    void write(ProjectStore& store, Harness harness, const std::optional<std::string>& session) const;

    Kind kind_;
    std::string setID_;
    std::optional<std::string> slug_;
};

} // namespace korvanta::agent

template <>
struct std::hash<korvanta::agent::ConversationScope> {
    std::size_t operator()(const korvanta::agent::ConversationScope& scope) const noexcept {
        auto mix = [](std::size_t seed, std::size_t value) {
            return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
        };
        std::size_t seed = mix(0, scope.kind() == korvanta::agent::ConversationScope::Kind::set ? 0 : 1);
        seed = mix(seed, std::hash<std::string>{}(scope.setID()));
        if (scope.slug()) {
            seed = mix(seed, std::hash<std::string>{}(*scope.slug()));
        }
        return seed;
    }
};
