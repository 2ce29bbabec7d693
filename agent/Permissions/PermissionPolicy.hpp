#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/JSONValue.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "agent/Conversation/PermissionRequest.hpp"

namespace korvanta::agent {

// Decides which tool calls of an agent run without asking. In the default mode the agent may
// read, call the korvanta tool, run a fixed list of read-only commands and write inside the
// project's state folder; everything else goes to the user.
//
// The command scanners refuse every construct where a real shell (bash or zsh) could read the
// command differently from them; when in doubt the answer is "ask".
class PermissionPolicy {
public:
    enum class Decision { allow, ask };

    static constexpr std::string_view readTools[] = {"Read", "Glob", "Grep", "LS"};
    static constexpr std::string_view writeTools[] = {"Write", "Edit", "MultiEdit"};
    static constexpr std::string_view readOnlyCommands[] = {
        "ls",    "cat",   "head",  "tail",     "wc",       "file",     "stat",     "pwd",
        "rg",    "grep",  "egrep", "fgrep",    "find",     "du",       "which",    "basename",
        "dirname", "realpath", "readlink", "echo", "mdls", "shasum", "md5", "sips"};

    // Roots lose one trailing "/" (the root "/" stays).
    PermissionPolicy(PermissionMode mode, std::vector<std::string> roots, std::string cliPath);

    PermissionMode mode() const { return mode_; }
    const std::vector<std::string>& roots() const { return roots_; }
    const std::string& cliPath() const { return cliPath_; }

    Decision decide(std::string_view tool, const JSONValue& input) const;
    Decision decide(const PermissionRequest& request) const;

    // One single call of the korvanta tool (bare name or the tool's path as written for a shell).
    static bool isKorvantaCommand(std::string_view command, std::string_view cliPath);
    // One single call of a read-only command with harmless options (see CommandOptions).
    static bool isReadOnlyCommand(std::string_view command);
    // The path lies inside the state folder of one of the roots, both as tidied text and as the
    // file system resolves it (links followed before ".."), and names no file with a second
    // hard link.
    bool isInStateFolder(std::string_view path) const;

    static bool isSingleCommand(std::string_view command);
    // For "<<" and a quoted delimiter at `at`: the position just past the here-document's
    // terminator line.
    static std::optional<std::size_t> heredocEnd(std::u32string_view scalars, std::size_t at);

    bool operator==(const PermissionPolicy&) const = default;

private:
    PermissionMode mode_;
    std::vector<std::string> roots_;
    std::string cliPath_;
};

} // namespace korvanta::agent
