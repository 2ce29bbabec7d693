#include "agent/Requirements/RequirementProbes.hpp"

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Skill/CodexVersion.hpp"

namespace korvanta::agent {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> searchPath(const Environment& environment) {
    auto found = environment.find("PATH");
    return found == environment.end() ? std::nullopt : std::optional(found->second);
}

std::string joined(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text += (i > 0 ? "." : "") + std::to_string(numbers[i]);
    }
    return text;
}

} // namespace

std::optional<RequirementProbes::Output> RequirementProbes::run(const fs::path& executable,
                                                               const std::vector<std::string>& arguments,
                                                               const Environment& environment, double limit) {
    Subprocess::SpawnOptions options;
    std::error_code error;
    fs::path home = UserFolders::home(environment);
    if (fs::is_directory(home, error)) {
        options.workingDirectory = home;
    }
    try {
        auto output = Subprocess::run(executable, arguments, environment, limit, options);
        if (output.status < 0 || output.timedOut) {
            return std::nullopt;
        }
        return Output{output.status, std::move(output.stdout_), std::move(output.stderr_)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ClaudeProbe RequirementProbes::claude(const std::optional<fs::path>& executable, const Environment& environment,
                                      double limit, const SearchPaths& paths) {
    if (!executable) {
        return ClaudeProbe::notInstalled();
    }
    const std::string path = executable->string();
    auto copies = CurrentProcess::lookupAll("claude", searchPath(environment));
    auto real = CurrentProcess::realPath(*executable);
    bool onPath = !copies.empty() && copies.front().resolved == (real ? real->string() : path);

    ClaudeAuth auth = ClaudeAuth::unknown();
    if (auto versionRun = run(*executable, {"--version"}, environment, limit)) {
        if (auto version = ClaudeAuth::version(TextRules::validUTF8(versionRun->stdout_))) {
            if (ClaudeAuth::canAskStatus(*version)) {
                if (auto status = run(*executable, {"auth", "status", "--json"}, environment, limit)) {
                    auth = ClaudeAuth::parse(status->stdout_);
                }
            } else {
                auth = ClaudeAuth::tooOld(joined(*version));
            }
        }
    }
    ClaudeProbe probe = ClaudeProbe::installed(path, onPath, auth);
    probe.place = paths.placeOf(path);
    return probe;
}

CodexProbe RequirementProbes::codex(const std::optional<fs::path>& executable, const Environment& environment,
                                    double limit, const SearchPaths& paths) {
    if (!executable) {
        auto path = searchPath(environment);
        return CodexProbe::notInstalled(CurrentProcess::lookup("npm", path).has_value(),
                                        CurrentProcess::lookup("brew", path).has_value());
    }
    const std::string path = executable->string();
    std::optional<std::vector<int>> version;
    if (auto versionRun = run(*executable, {"--version"}, environment, limit)) {
        version = CodexVersion::parse(TextRules::validUTF8(versionRun->stdout_));
    }
    CodexLogin login = CodexLogin::unknown;
    if (auto status = run(*executable, {"login", "status"}, environment, limit)) {
        login = parseCodexLogin(status->status, TextRules::validUTF8(status->stderr_ + status->stdout_));
    }
    auto real = CurrentProcess::realPath(*executable);
    CodexProbe probe =
        CodexProbe::installed(path, login, version, real ? std::optional(real->string()) : std::nullopt);
    auto copies = CurrentProcess::lookupAll("codex", searchPath(environment));
    probe.onPath = !copies.empty() && copies.front().resolved == (real ? real->string() : path);
    probe.place = paths.placeOf(path);
    return probe;
}

} // namespace korvanta::agent
