#include "agent/Permissions/SecretPaths.hpp"

#include <algorithm>

#include "agent/Keys/FileKeyStore.hpp"
#include "agent/Permissions/PhysicalPath.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::agent {

namespace {

// `path` is `place` or lies inside it.
bool within(std::string_view path, std::string_view place) {
    if (place == "/") {
        return true;
    }
    return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            out.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// /proc/<process>/environ or mem, or /proc/<process>/task/<thread>/environ or mem (and what
// lies beneath, for a file that is none).
bool isProcessSecret(std::string_view path) {
    auto parts = components(path);
    auto secretName = [](std::string_view name) { return name == "environ" || name == "mem"; };
    if (parts.size() < 3 || parts[0] != "proc") {
        return false;
    }
    if (secretName(parts[2])) {
        return true;
    }
    return parts.size() >= 5 && parts[2] == "task" && secretName(parts[4]);
}

// A folder that a process's environment or memory could lie inside.
bool holdsProcessSecret(std::string_view path) {
    auto parts = components(path);
    if (parts.empty()) {
        return true;
    }
    if (parts[0] != "proc") {
        return false;
    }
    return parts.size() <= 2 || ((parts.size() == 3 || parts.size() == 4) && parts[2] == "task");
}

// The path as written, ".." taken by text, and as the file system resolves it. The second is
// missing where the path cannot be followed (a folder that may not be searched, a file used as a
// folder, a loop of links): the agent, running as the same user, cannot open it either.
struct Readings {
    std::string written;
    std::optional<std::string> resolved;
};

Readings readingsOf(std::string_view absolute) {
    Readings out{ProjectStore::standardized(std::string(absolute)).string(), std::nullopt};
    if (auto physical = PhysicalPath::resolve(absolute)) {
        out.resolved = physical->path;
    }
    return out;
}

} // namespace

SecretPaths::SecretPaths(std::vector<std::string> places, std::string home)
    : places_(std::move(places)), home_(std::move(home)) {}

SecretPaths SecretPaths::ofUser(const Environment& environment) {
    std::vector<std::string> homes = {UserFolders::home(environment).string()};
    const std::string account = UserFolders::accountHome().string();
    if (account != homes.front()) {
        homes.push_back(account);
    }
    std::vector<std::string> places;
    auto add = [&](const std::filesystem::path& place) {
        std::string text = place.lexically_normal().string();
        if (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        if (!text.empty() && text.front() == '/' && std::find(places.begin(), places.end(), text) == places.end()) {
            places.push_back(text);
        }
    };
    for (const auto& home : homes) {
        const std::filesystem::path folder = home;
        for (const char* name : {".ssh", ".gnupg", ".aws", ".netrc", ".git-credentials", ".config/gh",
                                 ".claude/.credentials.json", ".codex/auth.json"}) {
            add(folder / name);
        }
    }
    if (auto config = nonEmptyValue(environment, "XDG_CONFIG_HOME")) {
        add(std::filesystem::path(*config) / "gh");
    }
    // Claude Code keeps its sign-in in its configuration folder, which CLAUDE_CONFIG_DIR moves
    // ("~" standing for the home folder at its start).
    if (auto claude = nonEmptyValue(environment, "CLAUDE_CONFIG_DIR")) {
        std::string folder = *claude;
        if (folder == "~" || folder.starts_with("~/")) {
            folder = homes.front() + folder.substr(1);
        }
        add(std::filesystem::path(folder) / ".credentials.json");
    }
    add(SkillHarness::codexHome(environment) / "auth.json");
    add(FileKeyStore::defaultURL(environment));
    return SecretPaths(std::move(places), homes.front());
}

SecretPaths::Check SecretPaths::check() const {
    Check check;
    for (const auto& place : places_) {
        check.forms_.push_back(place);
        if (auto physical = PhysicalPath::resolve(place); physical && physical->path != place) {
            check.forms_.push_back(physical->path);
        }
    }
    return check;
}

bool SecretPaths::Check::reaches(std::string_view absolute, bool recursive) const {
    Readings path = readingsOf(absolute);
    std::vector<const std::string*> readings = {&path.written};
    if (path.resolved) {
        readings.push_back(&*path.resolved);
    }
    for (const std::string* reading : readings) {
        if (isProcessSecret(*reading) || (recursive && holdsProcessSecret(*reading))) {
            return true;
        }
        for (const auto& form : forms_) {
            if (within(*reading, form) || (recursive && within(form, *reading))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace korvanta::agent
