#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "agent/Conversation/ConversationScope.hpp"
#include "agent/Conversation/Harness.hpp"

namespace korvanta::app {

// The past chats of a project folder, as far as the project model needs them: whether a past
// session can still be opened. The session list fills it.
class SessionHistory {
public:
    struct Entry {
        agent::ConversationScope scope;
        std::string session;
        agent::Harness harness = agent::Harness::claude;
    };

    // Whether the session's transcript (Claude Code) or thread (Codex) is still there. By default
    // a Claude session is looked for among the folder's transcripts and a Codex thread counts as there.
    bool exists(const Entry& entry) const;

    std::filesystem::path folder;
    std::function<bool(const Entry&)> existsCheck;
};

} // namespace korvanta::app
