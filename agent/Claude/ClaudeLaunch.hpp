#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/PermissionMode.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The command line, environment and Terminal command with which Claude Code runs a chat.
class ClaudeLaunch {
public:
    static constexpr std::int64_t bashDefaultTimeoutMs = 900000;
    static constexpr std::int64_t bashMaxTimeoutMs = 1200000;

    // The longest single argument the system passes to a program, in bytes (Linux takes 32 pages
    // including the final NUL).
    static std::size_t maxArgumentBytes();

    // The tools whose every call Claude Code asks the application about while the application's
    // policy decides (every mode but auto): those that read files or run commands, and those that
    // write. Claude Code runs read-only tools inside its working folder without asking, and lets a
    // project's own settings allow a tool; an "ask" rule outranks both.
    static constexpr std::string_view askedTools[] = {"Bash",  "Read",      "Grep",  "Glob",      "LS",
                                                      "NotebookRead", "Monitor", "Edit", "Write", "MultiEdit",
                                                      "NotebookEdit"};

    // The settings passed with "--settings" in those modes: {"permissions":{"ask":[…askedTools]}}.
    static std::string askSettings();

    // The argument list without the program's name. Without `projectSettings`, Claude Code reads
    // the user's own settings alone ("--setting-sources user": none of the project folder's
    // `.claude/settings.json` and `settings.local.json`, so none of their hooks, key helper,
    // permissions, agents and skills), while the arguments' own settings still hold. Throws
    // LaunchError when a session id is not a plain token (it could be read as an option) or an
    // argument, the system prompt above all, is longer than the system passes.
    static std::vector<std::string> arguments(PermissionMode permissionMode, std::string_view systemPrompt,
                                              const std::optional<std::string>& resume,
                                              const std::optional<std::string>& session,
                                              const std::optional<std::string>& model, bool projectSettings = true);

    // The login environment with the tool folder on PATH, PWD and the two shell time limits.
    static Environment environment(const Environment& login, const std::filesystem::path& cwd,
                                   const std::optional<std::string>& toolsDirectory);

    // "exec <claude> --resume|--session-id <id> [--append-system-prompt-file <file>
    // --system-prompt-snapshot off]", every word quoted for a shell where needed.
    static std::string terminalCommand(std::string_view claude, std::string_view session, bool resume,
                                       const std::optional<std::string>& contextFile);
};

} // namespace korvanta::agent
