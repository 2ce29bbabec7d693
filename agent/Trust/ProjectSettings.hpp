#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/Harness.hpp"
#include "agent/Trust/SettingsFile.hpp"

namespace korvanta::agent {

// The agents' own settings files that a chat in a project folder would have its agent read and
// that can make it start programs, found where the pinned agents look (tried with Claude Code
// 2.1.351 and Codex 0.177.3):
// - Claude Code: `.claude/settings.json` and `.claude/settings.local.json` of the folder, and
//   `.claude/settings.local.json` of the repository's main folder when the folder lies in a git
//   repository (for a linked work tree, the folder of the repository's main work tree);
// - Codex: `.codex/config.toml` of the folder and of each folder above it up to the repository's
//   top (the nearest folder holding `.git`), the folder alone outside a repository.
// An agent's own configuration folder (Claude Code's, Codex's home) is never counted as a
// project's. Each file is read at most `readCap` bytes and never run; the digest covers what was
// found, so any change to those files (one added, changed or removed) changes it.
class ProjectSettings {
public:
    static constexpr std::size_t readCap = 1024 * 1024;
    // How many folders above the project are looked at, at most.
    static constexpr std::size_t maxDepth = 256;

    struct Places {
        std::filesystem::path cwd;
        // The agents' own folders (CLAUDE_CONFIG_DIR or ~/.claude; CODEX_HOME or ~/.codex).
        std::optional<std::filesystem::path> claudeConfig;
        std::optional<std::filesystem::path> codexHome;
    };

    // Looks at the files (blocks on the file system; never throws).
    static ProjectSettings find(const Places& places);
    // The same over files already read: path → content (nothing: unreadable, with the reason).
    static SettingsFile make(Harness agent, const std::filesystem::path& path, const std::filesystem::path& cwd,
                             const std::optional<std::string>& content, const std::string& problem = {});

    const std::vector<SettingsFile>& files() const { return files_; }
    bool empty() const { return files_.empty(); }
    // Whether any file of the agent was found.
    bool has(Harness agent) const;
    // Whether a Codex file would start a program (or could not be read whole).
    bool codexStartsPrograms() const;
    // "sha256:<hex>" over every file's path and digest; the same for the same files.
    std::string digest() const;
    // Each file's full path and digest, for telling later what changed.
    std::map<std::string, std::string> digests() const;
    // The files added or changed since `before` (as shown) and those removed (their full path), sorted.
    std::vector<std::string> changedSince(const std::map<std::string, std::string>& before) const;

    // For tests: a set of files made elsewhere.
    explicit ProjectSettings(std::vector<SettingsFile> files = {}) : files_(std::move(files)) {}

private:
    std::vector<SettingsFile> files_;
};

} // namespace korvanta::agent
