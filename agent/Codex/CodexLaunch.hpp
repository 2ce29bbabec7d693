#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/JSONValue.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// What the application fixes about a `codex app-server` child: its command line, the
// parameters of "thread/start" and "thread/resume", the developer instructions with their
// fingerprint, and the line that continues a thread in a terminal.
class CodexLaunch {
public:
    static const std::vector<std::string>& arguments();
    static constexpr std::string_view clientName = "korvanta";
    // MCP servers that are never switched off.
    static const std::set<std::string>& builtInServers();
    // The dynamic tool "AskUserQuestion" declared on every new thread.
    static const JSONValue& askUserQuestion();
    // The Codex part of the developer instructions ("## Codex" and three points).
    static std::string_view note();

    // The child's environment: the user's login environment with the tool folder on PATH and
    // PWD set to the project folder (no shell time limits).
    static Environment environment(const Environment& login, const std::filesystem::path& cwd,
                                   const std::optional<std::string>& toolsDirectory);

    // Flat dotted configuration overrides: features off, no notify hook, no skill instructions,
    // and every user MCP server with a clean name switched off.
    static JSONValue::Object config(const std::vector<std::string>& mcpServers);
    // The members shared by "thread/start" and "thread/resume".
    static JSONValue::Object common(std::string_view cwd, const std::optional<std::string>& model,
                                    const std::vector<std::string>& mcpServers);
    static JSONValue threadStart(std::string_view cwd, const std::optional<std::string>& model,
                                 std::string_view instructions, const std::vector<std::string>& mcpServers);
    // `excludeTurns`: the reply leaves the thread's turns out (servers that page histories).
    static JSONValue threadResume(std::string_view threadID, std::string_view cwd,
                                  const std::optional<std::string>& model, const std::vector<std::string>& mcpServers,
                                  bool excludeTurns = false);

    // The prompt with trailing white space removed, a blank line, the note and a line feed.
    static std::string developerInstructions(std::string_view prompt);
    // The first 12 bytes of the SHA-256 of the text, as 24 lowercase hexadecimal digits.
    static std::string instructionsHash(std::string_view instructions);

    // "exec <codex> [resume <thread>]" with every word quoted for a shell where needed; a thread
    // id that is no plain token is left out, so the line only starts Codex.
    static std::string terminalCommand(std::string_view codex, const std::optional<std::string>& thread);

    // A thread id may stand in an argument list or a path only when it is a plain token
    // (letters, digits, ".", "_", "-", not starting with "-").
    static bool isThreadID(std::string_view thread);
};

} // namespace korvanta::agent
