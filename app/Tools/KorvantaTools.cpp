/*
 * Finds the korvanta tool, runs it as a child process and caches the skill texts it gives.
 * `locate` describes the tool found in an environment, `adopt` stores that result with its
 * environment, and `loadSkill` works from the stored pair, throwing `notReady` until a tool is
 * adopted. Commands go through `run`, which reports a failed start, a failing exit or a timeout as
 * `ToolsError`. One mutex guards the adopted tool, its environment and both caches, and it is not
 * held while a command runs.
 */
#include "app/Tools/KorvantaTools.hpp"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Skill/SkillRecord.hpp"
#include "core/Skill/StandaloneInstall.hpp"
#include "core/Skill/ToolCopy.hpp"
#include "core/Skill/ToolReply.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> pathOf(const Environment& environment) {
    auto found = environment.find("PATH");
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    // A directory can pass the X_OK test too, so the file type is checked as well. The error-code
    // overload makes an unreadable or absent path count as false instead of throwing.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string repaired(std::string_view bytes) { return TextRules::validUTF8(bytes); }

std::string trimmed(std::string_view text) { return TextRules::trimmed(text); }

} // namespace

KorvantaTools& KorvantaTools::shared() {
    static KorvantaTools tools;
    return tools;
}

// In order of preference: for /opt/app/bin/shell these are /opt/app/libexec/korvanta/korvanta,
// then /opt/app/bin/korvanta.
std::vector<fs::path> KorvantaTools::payloadCandidates(const std::optional<fs::path>& executable) {
    if (!executable) {
        return {};
    }
    fs::path folder = executable->parent_path();
    return {(folder.parent_path() / "libexec" / "korvanta" / "korvanta").lexically_normal(), folder / "korvanta"};
}

fs::path KorvantaTools::payloadURL() {
    static const fs::path payload = [] {
        auto candidates = payloadCandidates(CurrentProcess::executableURL());
        for (const auto& candidate : candidates) {
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        // With no executable candidate the preferred location is returned all the same, so a
        // caller cannot take the result as proof that the file exists. The choice is made once and
        // kept for the life of the process.
        return candidates.empty() ? fs::path("korvanta") : candidates.front();
    }();
    return payload;
}

std::optional<InstalledTools> KorvantaTools::locate(const Environment& environment) {
    std::vector<ToolCopy> copies = ToolCopy::all(pathOf(environment));
    // Taken before the standalone link can join the list, so a copy found only through that link
    // counts as off PATH.
    bool onPath = !copies.empty();
    if (copies.empty()) {
        fs::path link = StandaloneInstall::link(StandaloneInstall::defaultPrefix());
        if (auto real = CurrentProcess::realPath(link); real && isExecutableFile(*real)) {
            copies.emplace_back(link.string(), real->string());
        }
    }
    if (copies.empty()) {
        return std::nullopt;
    }
    // Only the first copy is probed. If it gives no version the result is nothing, even when
    // further copies follow.
    auto version = copies.front().probeVersion(environment);
    if (!version) {
        return std::nullopt;
    }
    InstalledTools tools;
    tools.copy = copies.front();
    tools.version = *version;
    tools.shadowed.assign(copies.begin() + 1, copies.end());
    tools.onPath = onPath;
    return tools;
}

std::string KorvantaTools::run(const fs::path& executable, const std::vector<std::string>& arguments,
                               const Environment& environment, double timeout) {
    Subprocess::SpawnOptions options;
    std::error_code error;
    fs::path home = UserFolders::home(environment);
    // The child starts in the user's home when that folder exists; otherwise the working directory
    // option keeps its default.
    if (fs::is_directory(home, error)) {
        options.workingDirectory = home;
    }
    Subprocess::Output output;
    try {
        output = Subprocess::run(executable, arguments, environment, timeout, options);
    } catch (const std::system_error& failure) {
        throw ToolsError::failed("Cannot run " + executable.string() + ": " + ErrorText::of(failure.code()));
    }
    if (output.status == 0 && !output.timedOut) {
        return repaired(output.stdout_);
    }
    // The tool's own error text is preferred. The command line and status are used only when
    // stderr is blank, which also covers a timeout that left no message.
    std::string message = trimmed(repaired(output.stderr_));
    if (!message.empty()) {
        throw ToolsError::failed(message);
    }
    std::string command = executable.filename().string();
    for (const auto& argument : arguments) {
        command += " " + argument;
    }
    // The sign is dropped for the message: -9 and 9 both read as "status 9".
    int status = output.status < 0 ? -output.status : output.status;
    throw ToolsError::failed(command + " failed (status " + std::to_string(status) + ")");
}

void KorvantaTools::brewUpgrade(const Environment& environment) {
    // `brew` is searched for on the PATH of the environment passed in, the same one it then runs
    // with.
    auto brew = CurrentProcess::lookup("brew", pathOf(environment));
    if (!brew) {
        throw ToolsError::failed("Homebrew installed korvanta, but `brew` is not on PATH.");
    }
    run(*brew, {"upgrade", "korvanta"}, environment, brewTimeout);
}

std::string KorvantaTools::installSkill(const InstalledTools& tools, const Environment& environment) {
    std::string output = run(tools.copy.path, {"install-skill", "--json"}, environment, installSkillTimeout);
    if (auto summary = installSummary(output)) {
        return *summary;
    }
    // Output that yields no summary is still shown, trimmed, rather than treated as a failure.
    return trimmed(output);
}

std::optional<std::string> KorvantaTools::installSummary(std::string_view output) {
    return ToolReply::installSummary(output);
}

void KorvantaTools::adopt(const std::optional<InstalledTools>& tools, const Environment& environment) {
    std::lock_guard lock(mutex_);
    // What the cached texts depend on: the resolved file, its version, and the command that
    // `loadSkill` passes as `--cli`. A change in the shadowed copies alone keeps the caches; going
    // from a tool to none, or back, clears them.
    auto key = [](const std::optional<InstalledTools>& t) {
        return t ? std::optional(std::make_tuple(t->copy.resolved, t->version, t->command())) : std::nullopt;
    };
    if (key(tools_) != key(tools)) {
        styleCache_.clear();
        fileCache_.clear();
    }
    tools_ = tools;
    environment_ = environment;
}

std::optional<InstalledTools> KorvantaTools::tools() const {
    std::lock_guard lock(mutex_);
    return tools_;
}

// The caller must hold `mutex_`. A file's text counts only while the file's current stamp equals
// the stored one, so an edited file is a miss; a style's text stays until `adopt` clears it.
std::optional<SkillSource::Loaded> KorvantaTools::cachedLocked(const DesignSkill& skill) const {
    if (skill.kind() == DesignSkill::Kind::file) {
        auto found = fileCache_.find(skill.fileURL().string());
        if (found != fileCache_.end() && found->second.stamp == FileStamp::of(skill.fileURL())) {
            return found->second.loaded;
        }
        return std::nullopt;
    }
    auto found = styleCache_.find(skill.id());
    if (found != styleCache_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<SkillSource::Loaded> KorvantaTools::cached(const DesignSkill& skill) const {
    std::lock_guard lock(mutex_);
    return cachedLocked(skill);
}

SkillSource::Loaded KorvantaTools::loadSkill(const DesignSkill& skill) {
    std::optional<InstalledTools> tools;
    // The tool and environment are copied under the lock and the lock is released before the
    // command starts, so `adopt`, `tools` and `cached` need not wait for it.
    Environment environment;
    {
        std::lock_guard lock(mutex_);
        if (auto hit = cachedLocked(skill)) {
            return *hit;
        }
        tools = tools_;
        environment = environment_;
    }
    // These two checks stand outside the try block, so a missing or too old tool reaches the
    // caller even for a file skill, with no fallback.
    if (!tools) {
        throw ToolsError::notReady();
    }
    if (tools->version < minimum) {
        throw ToolsError::tooOld(tools->version);
    }
    const bool isFile = skill.kind() == DesignSkill::Kind::file;
    std::vector<std::string> arguments{"skill", "--json", "--cli", tools->command()};
    if (isFile) {
        arguments.insert(arguments.end(), {"--file", skill.fileURL().string()});
    } else {
        arguments.insert(arguments.end(), {"--style", SkillRecord::styleName(skill)});
    }
    try {
        std::string output = run(tools->copy.path, arguments, environment, skillTimeout);
        auto text = ToolReply::skillText(output);
        if (!text) {
            throw ToolsError::failed("korvanta skill --json gave no skill text.");
        }
        SkillSource::Loaded loaded{PromptText{skill, *text}, std::nullopt};
        std::lock_guard lock(mutex_);
        // Another tool may have been adopted during the run. The text is still returned, but
        // storing it would put the former tool's text into the cache of the new one.
        if (tools_ == tools) {
            if (isFile) {
                fileCache_[skill.fileURL().string()] = FileEntry{FileStamp::of(skill.fileURL()), loaded};
            } else {
                styleCache_[skill.id()] = loaded;
            }
        }
        return loaded;
    } catch (const ToolsError& failure) {
        // A failing style is reported to the caller. A failing file gives the adaptive skill
        // instead, with the reason in `fallback`; that reason is set on the returned copy and
        // nothing is cached for the file, so the next load tries the file again.
        if (!isFile) {
            throw;
        }
        SkillSource::Loaded adaptive = loadSkill(DesignSkill::adaptive());
        adaptive.fallback = failure.what();
        return adaptive;
    }
}

} // namespace korvanta::app
