#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/JSONValue.hpp"
#include "agent/Conversation/PermissionRequest.hpp"
#include "agent/Permissions/FreeReads.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "agent/Permissions/SecretPaths.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// Decides which tool calls of an agent run without asking. In the default mode the agent may
// read inside the project and in the system's public trees (see FreeReads), call the korvanta
// tool the way the skill texts teach it (writing nowhere but the project's state folder), run a
// fixed list of read-only commands on such files and write inside the project's state folder;
// everything else goes to the user.
//
// The command scanners refuse every construct where a real shell (bash or zsh) could read the
// command differently from them; when in doubt the answer is "ask". A request larger than
// `sizeLimit` asks without being read at all.
//
// Nothing here depends on this process's own working folder: a relative path is read against the
// agent's working folder (a command's "cwd" when the agent names one, else the first root), and a
// path through the process file system (/proc, /dev/fd) asks instead of being resolved here.
class PermissionPolicy {
public:
    enum class Decision { allow, ask };

    // The tools that read: Read a file, Grep a search of everything beneath a folder, Glob and LS
    // the names beneath one.
    static constexpr std::string_view readTools[] = {"Read", "Glob", "Grep", "LS"};
    static constexpr std::string_view writeTools[] = {"Write", "Edit", "MultiEdit"};
    static constexpr std::string_view readOnlyCommands[] = {
        "ls",    "cat",   "head",  "tail",     "wc",       "file",     "stat",     "pwd",
        "rg",    "grep",  "egrep", "fgrep",    "find",     "du",       "which",    "basename",
        "dirname", "realpath", "readlink", "echo", "mdls", "shasum", "md5", "sips"};
    // Bytes of a command or of the paths of one request.
    static constexpr std::size_t sizeLimit = 64 * 1024;
    // Files one command may name before it asks unjudged: each is looked up in the file system,
    // and a judgement must stay quick.
    static constexpr std::size_t pathBudget = 128;

    // Roots lose one trailing "/" (the root "/" stays); the first is the folder the agent starts
    // in. The user's places default to those of the user this process runs as.
    PermissionPolicy(PermissionMode mode, std::vector<std::string> roots, std::string cliPath,
                     SecretPaths secrets = SecretPaths::ofUser(currentEnvironment()));

    PermissionMode mode() const { return mode_; }
    const std::vector<std::string>& roots() const { return roots_; }
    const std::string& cliPath() const { return cliPath_; }
    const SecretPaths& secrets() const { return secrets_; }

    // A "Bash" input may name the folder the command runs in ("cwd", as Codex reports it): a
    // folder outside the roots asks, and the command's relative paths are read against it.
    Decision decide(std::string_view tool, const JSONValue& input) const;
    Decision decide(const PermissionRequest& request) const;

    // One single call of the korvanta tool (bare name or the tool's path as written for a shell).
    static bool isKorvantaCommand(std::string_view command, std::string_view cliPath);
    // One single call of a read-only command with harmless options (see CommandOptions).
    static bool isReadOnlyCommand(std::string_view command);
    // The path lies inside the state folder of one of the roots, both as tidied text and as the
    // file system resolves it (links followed before ".."), with no mount point between the root
    // and it, and names no file with a second hard link.
    bool isInStateFolder(std::string_view path) const;
    // The folder is one of the roots as the file system resolves both (a final state folder
    // name standing for the folder that holds it, as the store reads a project path).
    bool isRoot(std::string_view folder) const;
    // Reading the path (relative to the working folder) this way is free.
    bool readsFreely(std::string_view path, FreeReads::Reach reach = FreeReads::Reach::file) const;
    // The judge of free reads for one judgement, over the roots and the user's places (those
    // named relative to the agent's start folder placed below the first root).
    FreeReads freeReads() const;

    static bool isSingleCommand(std::string_view command);
    // The folder a Glob of `pattern` in `folder` looks through; nothing when it could climb out of
    // it in a way not told by its text.
    static std::optional<std::string> globReach(const std::string& folder, std::string_view pattern);
    // For "<<" and a quoted delimiter at `at`: the position just past the here-document's
    // terminator line.
    static std::optional<std::size_t> heredocEnd(std::u32string_view scalars, std::size_t at);

    // A path as the agent's tools read it: relative paths start at the agent's working folder.
    std::string absolute(std::string_view path) const;

    // The folder the agent works in: the first root unless a request named another.
    std::string workingFolder() const;
    // The same policy for a command run in `folder` (absolute).
    PermissionPolicy inFolder(std::string folder) const;
    // The working folder is a root (always so unless a request named another folder).
    bool worksInRoot() const;
    // The folder is one of the roots or lies inside one, both as tidied text and as the file
    // system resolves it (the two readings the same folder, with no mount point between the
    // root and it), and exists.
    bool isWithinRoots(std::string_view folder) const;
    // For such a folder, the folder a command started there runs in: the root as given, then
    // the rest of the way with no link, "." or "..".
    std::optional<std::string> folderInRoots(std::string_view folder) const;

    bool operator==(const PermissionPolicy&) const = default;

private:
    Decision decideBash(const std::string& command) const;
    Decision decideRead(std::string_view tool, const JSONValue& input) const;
    Decision decideWrite(const JSONValue& input) const;

    PermissionMode mode_;
    std::vector<std::string> roots_;
    std::string cliPath_;
    SecretPaths secrets_;
    // Empty: the first root.
    std::string workingFolder_;
};

} // namespace korvanta::agent
