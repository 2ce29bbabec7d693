#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::agent {

// Where Claude Code keeps its session transcripts:
// <config>/projects/<folder name of the working directory>/<session id>.jsonl
class ClaudeTranscript {
public:
    ClaudeTranscript() = delete;

    // Names longer than this are shortened by Claude Code; such folders are found by prefix.
    static constexpr std::size_t folderNameLimit = 200;

    // Claude Code's configuration folder (SkillHarness::claudeConfigDir) with `homeFolder`'s home:
    // CLAUDE_CONFIG_DIR as it stands when set and not empty, else ~/.claude. A relative value (a
    // leading "~" too: Claude Code makes no home folder of it) stays relative.
    static std::filesystem::path configDir(const std::map<std::string, std::string>& environment);
    // Every UTF-16 unit of the path that is not an ASCII letter or digit becomes "-", so the name
    // has as many characters as the path has UTF-16 units. Invalid UTF-8 reads as U+FFFD.
    static std::string folderName(std::string_view cwd);
    // The configuration folder as Claude Code started in `cwd` takes it: a relative one lies there.
    static std::filesystem::path configFolder(std::string_view cwd, const std::filesystem::path& configDir);
    // The transcript folder of a working directory: <configFolder>/projects/<folderName>.
    static std::filesystem::path folder(std::string_view cwd, const std::filesystem::path& configDir);
    // <folder>/<session>.jsonl; nothing when the session id is not a plain token (it would
    // otherwise be able to leave the folder).
    static std::optional<std::filesystem::path> file(std::string_view session, const std::filesystem::path& folder);

    // The user's home folder: HOME of the environment, else of this process, else the password entry.
    static std::filesystem::path homeFolder(const std::map<std::string, std::string>& environment);
};

} // namespace korvanta::agent
