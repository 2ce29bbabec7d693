#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/Conversation/ConversationScope.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::app {

// The files the chat engine keeps outside the project: where they live and how a chat's files
// are told apart. Stateless; safe from any thread.
class AgentContext {
public:
    // The private scratch folder (see UserFolders::scratchFolder), created on demand with mode
    // 0700. Throws StoreError::io when it cannot be made or is not a folder of this user alone,
    // so nothing is ever written into a folder another user controls.
    static std::filesystem::path scratch();
    static std::filesystem::path scratch(const Environment& environment);

    // A short key per chat: FNV-1a (64 bits) over "<folder path> NUL <set id> NUL <slug>" in
    // lower-case base 36. The path is taken without a trailing slash.
    static std::string key(const std::filesystem::path& cwd, const agent::ConversationScope& scope);

    // Writes the prompt into "context-<key>.md" in the scratch folder (atomically, mode 0600)
    // and returns the file's path. Throws StoreError on failure.
    static std::filesystem::path writeTerminalPrompt(std::string_view prompt, std::string_view key);
};

} // namespace korvanta::app
