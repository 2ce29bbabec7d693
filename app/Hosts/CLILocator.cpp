#include "app/Hosts/CLILocator.hpp"

#include <algorithm>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Process/ExecutableSearch.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Skill/CodexVersion.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UserFolders.hpp"

namespace korvanta::app {

namespace fs = std::filesystem;
using agent::Harness;

namespace {

constexpr char separator = '\x1e';

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::access(path.c_str(), X_OK) == 0 && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A field's path counts only when it is absolute and names an executable file: an alias or
// function definition, an empty answer or a stale path is no path.
std::optional<std::string> fieldPath(std::string_view field) {
    std::string text = TextRules::trimmed(field);
    if (text.empty() || text[0] != '/' || !isExecutableFile(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

CLILocator::CLILocator(Options options) : state_(std::make_shared<State>()) { state_->options = std::move(options); }

CLILocator& CLILocator::shared() {
    static CLILocator locator(Options{currentEnvironment(), UserFolders::accountHome(), 10});
    return locator;
}

std::shared_future<CLILocator::Lookup> CLILocator::current(bool force) const {
    std::lock_guard lock(state_->mutex);
    if (!force && state_->lookup) {
        return *state_->lookup;
    }
    // The probe runs on its own thread with a copy of the options, so a replaced lookup (or a
    // locator that goes away) never waits for it.
    std::promise<Lookup> promise;
    std::shared_future<Lookup> future = promise.get_future().share();
    std::thread([options = state_->options, promise = std::move(promise)]() mutable {
        try {
            promise.set_value(locate(options));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    state_->lookup = future;
    ++state_->generation;
    return future;
}

std::uint64_t CLILocator::generation() const {
    std::lock_guard lock(state_->mutex);
    return state_->generation;
}

std::optional<CLIInstall> CLILocator::resolve(Harness harness, bool force) const {
    // The future owns the lookup: it is held here, as a forced lookup elsewhere may replace (and
    // free) the one the locator keeps while this reads it.
    std::shared_future<Lookup> held = current(force);
    const Lookup& lookup = held.get();
    auto found = lookup.paths.find(harness);
    if (found == lookup.paths.end()) {
        return std::nullopt;
    }
    return CLIInstall{fs::path(found->second), lookup.environment};
}

std::optional<std::vector<int>> CLILocator::codexVersion(const CLIInstall& install, bool force) const {
    std::string key = install.executable.string();
    if (!force) {
        std::lock_guard lock(state_->mutex);
        if (auto found = state_->codexVersions.find(key); found != state_->codexVersions.end()) {
            return found->second;
        }
    }
    std::optional<std::vector<int>> version;
    try {
        auto output = Subprocess::run(install.executable, {"--version"}, install.environment, state_->options.timeout);
        version = CodexVersion::parse(TextRules::validUTF8(output.stdout_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (version) {
        std::lock_guard lock(state_->mutex);
        state_->codexVersions[key] = *version;
    }
    return version;
}

Environment CLILocator::environment() const {
    return current(false).get().environment;
}

std::string CLILocator::command() {
    return "printf '" + std::string(marker) +
           "'; command -v claude; printf '\\036'; command -v codex; printf '\\036'; /usr/bin/env -0";
}

std::optional<CLILocator::Probe> CLILocator::parse(std::string_view output) {
    std::string text = TextRules::validUTF8(output);
    std::size_t start = text.find(marker);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::size_t position = start + marker.size();
    auto field = [&]() -> std::optional<std::optional<std::string>> {
        std::size_t end = text.find(separator, position);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        auto path = fieldPath(std::string_view(text).substr(position, end - position));
        position = end + 1;
        return path;
    };
    Probe probe;
    auto claude = field();
    if (!claude) {
        return std::nullopt;
    }
    auto codex = field();
    if (!codex) {
        return std::nullopt;
    }
    probe.claude = std::move(*claude);
    probe.codex = std::move(*codex);
    while (position < text.size()) {
        std::size_t end = text.find('\0', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view entry = std::string_view(text).substr(position, end - position);
        position = end + 1;
        std::size_t equals = entry.find('=');
        if (entry.empty() || equals == std::string_view::npos) {
            continue;
        }
        probe.environment.insert_or_assign(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
    }
    return probe;
}

Environment CLILocator::baseEnvironment(const Environment& application) {
    Environment base{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"SHELL", ExecutableSearch::loginShell(application)}};
    // XDG_RUNTIME_DIR: the session's runtime folder, where the key broker and the tool meet
    // (a login shell's profile does not set it; the session does). The XDG base folders and
    // Korvanta's own folders: where image.json, the key file and the tool's state live, which a
    // session may set without the profile (a profile that sets them still decides).
    for (const char* name :
         {"HOME", "USER", "LOGNAME", "TMPDIR", "LANG", "LC_ALL", "LC_CTYPE", "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR",
          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS",
          "XDG_DATA_DIRS", "KORVANTA_CONFIG_DIR", "KORVANTA_STATE_DIR"}) {
        if (auto found = application.find(name); found != application.end()) {
            base.insert_or_assign(found->first, found->second);
        }
    }
    return base;
}

std::string CLILocator::mergedPath(const std::string& shell, const std::optional<std::string>& start) {
    std::string merged = shell;
    std::vector<std::string_view> named;
    for (std::string_view rest = shell;;) {
        std::size_t colon = rest.find(':');
        named.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    if (!start) {
        return merged;
    }
    std::vector<std::string> added;
    for (std::string_view rest = *start;;) {
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        bool known = std::find(named.begin(), named.end(), entry) != named.end() ||
                     std::find(added.begin(), added.end(), entry) != added.end();
        // Empty and relative entries name the working folder: never added.
        if (!known && !entry.empty() && entry.front() == '/') {
            added.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    for (const std::string& entry : added) {
        merged += (merged.empty() ? "" : ":") + entry;
    }
    return merged;
}

std::vector<std::string> CLILocator::fallbacks(Harness harness, const fs::path& home) {
    std::string folder = home.string();
    switch (harness) {
    case Harness::claude:
        return {folder + "/.local/bin/claude", folder + "/.claude/local/claude", "/opt/homebrew/bin/claude",
                "/usr/local/bin/claude"};
    case Harness::codex:
        return {folder + "/.local/bin/codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex"};
    }
    return {};
}

CLILocator::Lookup CLILocator::locate(const Options& options) {
    Environment base = baseEnvironment(options.application);
    std::string probeCommand = command();
    std::optional<Environment> parsedEnvironment;
    Lookup lookup;
    for (bool interactive : {true, false}) {
        auto output = ExecutableSearch::runInLoginShell(probeCommand, base, interactive, options.timeout);
        auto probe = output ? parse(*output) : std::nullopt;
        if (!probe) {
            continue;
        }
        if (!parsedEnvironment) {
            parsedEnvironment = std::move(probe->environment);
        }
        if (probe->codex && !lookup.paths.contains(Harness::codex)) {
            lookup.paths[Harness::codex] = *probe->codex;
        }
        if (probe->claude) {
            lookup.paths[Harness::claude] = *probe->claude;
            break;
        }
    }
    const std::optional<std::string> startPath = nonEmptyValue(options.application, "PATH");
    std::optional<std::string> shellPath;
    if (parsedEnvironment) {
        shellPath = nonEmptyValue(*parsedEnvironment, "PATH");
    }
    lookup.environment = parsedEnvironment ? std::move(*parsedEnvironment) : options.application;
    for (const char* name : {"_", "SHLVL", "OLDPWD", "PWD"}) {
        lookup.environment.erase(name);
    }
    // A terminal's exported PATH (~/.npm-global/bin, say) that the login shell does not set up:
    // the tools there are the user's too, looked for after the shell's.
    if (parsedEnvironment) {
        lookup.environment["PATH"] = mergedPath(shellPath.value_or(""), startPath);
    }
    lookup.searchPaths = agent::SearchPaths{shellPath, startPath};
    // The install paths under the home folder: the session's HOME (the login environment's, else
    // the application's) first, then the account's, which differ when HOME was moved.
    std::vector<fs::path> homes;
    for (const Environment* environment : {static_cast<const Environment*>(&lookup.environment), &options.application}) {
        if (auto home = nonEmptyValue(*environment, "HOME"); home && home->front() == '/') {
            homes.emplace_back(*home);
            break;
        }
    }
    if (std::find(homes.begin(), homes.end(), options.home) == homes.end()) {
        homes.push_back(options.home);
    }
    for (Harness harness : agent::allHarnesses) {
        if (lookup.paths.contains(harness)) {
            continue;
        }
        if (startPath) {
            if (auto found = ExecutableSearch::find(agent::executable(harness), *startPath)) {
                lookup.paths[harness] = *found;
                continue;
            }
        }
        for (const fs::path& home : homes) {
            for (const std::string& path : fallbacks(harness, home)) {
                if (isExecutableFile(path)) {
                    lookup.paths[harness] = path;
                    break;
                }
            }
            if (lookup.paths.contains(harness)) {
                break;
            }
        }
    }
    return lookup;
}

} // namespace korvanta::app
