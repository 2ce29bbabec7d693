#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Tools/InstalledTools.hpp"
#include "app/Tools/ToolsError.hpp"
#include "core/Base/Environment.hpp"
#include "core/Base/FileStamp.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta::app {

// Runs the korvanta command-line tool for the application: finds the user's copy, asks it for
// design-skill texts (kept per skill for the run) and for the skill's installation, and runs any
// program with a time-out. One object serves the application (shared()); tests make their own.
// Every member may be called from any thread; the blocking ones wait for child processes and
// belong off the GUI thread.
class KorvantaTools {
public:
    // The oldest tool the application works with.
    static constexpr KorvantaVersion minimum{0, 8, 6};

    static constexpr double skillTimeout = 30;
    static constexpr double installSkillTimeout = 60;
    static constexpr double selfInstallTimeout = 120;
    static constexpr double brewTimeout = 900;

    static KorvantaTools& shared();

    // The tool that ships with the application, which installs and updates the user's copy: the
    // first executable of payloadCandidates, else the first candidate (running it then fails).
    // Worked out once per run.
    static std::filesystem::path payloadURL();
    // <executable folder>/../libexec/korvanta/korvanta (an installed application), then korvanta
    // beside the executable (the build tree).
    static std::vector<std::filesystem::path> payloadCandidates(const std::optional<std::filesystem::path>& executable);

    // The copies on the environment's PATH, else the standalone link under ~/.local; the first is
    // asked for its version. Nothing when there is no copy or it reports no version.
    static std::optional<InstalledTools> locate(const Environment& environment);

    // Runs a program with exactly the given environment, no standard input and the user's home
    // folder as working folder, and returns its standard output untrimmed. A launch failure, a
    // status other than 0 or an end by a signal (the time-out's included) throws
    // ToolsError::failed with the trimmed standard error, or "<name> <arguments> failed
    // (status <n>)" when that is blank.
    static std::string run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           const Environment& environment, double timeout);
    // `brew upgrade korvanta` with the brew on the environment's PATH.
    static void brewUpgrade(const Environment& environment);
    // `<tool> install-skill --json`, told in one sentence (or the trimmed output when it is no
    // install reply).
    static std::string installSkill(const InstalledTools& tools, const Environment& environment);
    // "Installed for Claude Code.", "Up to date for Codex.", "Installed for Claude Code. Codex was
    // up to date."; nothing when the output is not an install reply.
    static std::optional<std::string> installSummary(std::string_view output);

    // Makes the tool current. The skill caches are emptied when the resolved copy, the version or
    // the command differ from the current tool's.
    void adopt(const std::optional<InstalledTools>& tools, const Environment& environment);
    std::optional<InstalledTools> tools() const;

    // The skill's prompt text from `<tool> skill --json`, kept per skill (and per file stamp for a
    // user file). Throws ToolsError (notReady, tooOld, failed) or ToolsError::failed for a reply
    // that does not decode; a user file the tool fails on gives the adaptive skill with the
    // failure in `fallback`. Blocks for up to 30 s on a cache miss.
    SkillSource::Loaded loadSkill(const DesignSkill& skill);
    // The cached text of a skill, without running anything.
    std::optional<SkillSource::Loaded> cached(const DesignSkill& skill) const;

private:
    struct FileEntry {
        std::optional<FileStamp> stamp;
        SkillSource::Loaded loaded;
    };

    std::optional<SkillSource::Loaded> cachedLocked(const DesignSkill& skill) const;

    mutable std::mutex mutex_;
    std::optional<InstalledTools> tools_;
    Environment environment_;
    std::map<std::string, SkillSource::Loaded> styleCache_; // by DesignSkill::id()
    std::map<std::string, FileEntry> fileCache_;            // by file path
};

} // namespace korvanta::app
