#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QSettings>

#include "agent/Conversation/Harness.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

namespace korvanta::app {

// The user's stored agent choices, read back from the user defaults, and the permission policy
// of a chat.
class PermissionStorage {
public:
    PermissionStorage() = delete;

    // "auto", "default" or "manual": the permission mode of both agents.
    static constexpr std::string_view permissionModeKey = "claudePermissionMode";
    // "claude" or "codex": the agent last picked for a chat.
    static constexpr std::string_view harnessKey = "agentHarness";

    // "auto", "default" and "manual" (exactly) give that mode; anything else gives the default.
    static agent::PermissionMode storedPermissionMode(const QSettings& settings);
    // Exactly "codex" gives Codex; a missing value or anything else gives Claude Code.
    static agent::Harness storedHarness(const QSettings& settings);

    // The korvanta tool's bare name, how the agent calls it while no tool copy has been located.
    static constexpr std::string_view commandName = "korvanta";

    // The policy of a chat: its roots are the working folder and, when it is another path, the
    // project root; `toolPath` is the path of the korvanta tool the application currently uses,
    // absent while none has been located (the bare name "korvanta" stands in). The secret places
    // are those of `agentEnvironment`, the environment the agent runs in (its "~" and its tools'
    // variables), when there is one, else of this process's.
    static agent::PermissionPolicy policy(agent::PermissionMode mode, const std::filesystem::path& cwd,
                                          const std::filesystem::path& root,
                                          const std::optional<std::string>& toolPath,
                                          const Environment* agentEnvironment = nullptr);

    // The string stored under a key, absent when there is none.
    static std::optional<QString> storedString(const QSettings& settings, std::string_view key);
};

} // namespace korvanta::app
