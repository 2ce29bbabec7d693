#include "agent/Permissions/SecretPaths.hpp"

#include <algorithm>
#include <filesystem>

#include "agent/Keys/FileKeyStore.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/SkillText.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta::agent {

namespace {

// A path without "." or empty names, ".." kept as written, and no trailing "/".
std::string plain(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// The paths placed for an agent started in `startFolder`.
std::vector<std::string> placed(const std::vector<std::string>& paths, const std::string& startFolder) {
    std::vector<std::string> out;
    for (const auto& path : paths) {
        if (!path.empty() && path.front() == '/') {
            out.push_back(path);
        } else if (!startFolder.empty() && startFolder.front() == '/') {
            out.push_back(plain(startFolder + "/" + path));
        }
    }
    return out;
}

} // namespace

SecretPaths::SecretPaths(std::vector<std::string> places, std::string home, std::string uvCache,
                         std::vector<std::string> skills)
    : places_(std::move(places)), home_(std::move(home)), uvCache_(std::move(uvCache)), skills_(std::move(skills)) {}

SecretPaths SecretPaths::ofUser(const Environment& environment) {
    const std::string home = UserFolders::home(environment).string();
    std::vector<std::string> places;
    auto add = [&](const std::string& place) {
        if (place.empty()) {
            return;
        }
        std::string text = plain(place);
        if (std::find(places.begin(), places.end(), text) == places.end()) {
            places.push_back(std::move(text));
        }
    };
    // The agents' configuration folders, as each tool reads its variable: taken literally, an
    // absolute value as it stands, any other below the folder the tool starts in; the design
    // skill's folder in each.
    std::vector<std::string> skills;
    const std::string skill = "/skills/" + std::string(SkillText::skillName);
    if (auto claude = nonEmptyValue(environment, "CLAUDE_CONFIG_DIR")) {
        add(*claude);
        skills.push_back(plain(*claude + skill));
    } else {
        add(home + "/.claude");
        add(home + "/.claude.json");
        skills.push_back(plain(home + "/.claude" + skill));
    }
    if (auto codex = nonEmptyValue(environment, "CODEX_HOME")) {
        add(*codex);
        skills.push_back(plain(*codex + skill));
    } else {
        add(home + "/.codex");
        skills.push_back(plain(home + "/.codex" + skill));
    }
    // The texts the skill names, shipped with the application.
    for (auto folder : {&SkillText::buildFile, &SkillText::stylesDirectory}) {
        try {
            const std::filesystem::path found = folder();
            skills.push_back(plain((folder == &SkillText::buildFile ? found.parent_path() : found).string()));
        } catch (const StoreError&) {
        }
    }
    add(FileKeyStore::defaultURL(environment).string());
    // uv keeps its cache where UV_CACHE_DIR says, else in the cache folder of the XDG layout.
    std::string uvCache;
    if (auto cache = nonEmptyValue(environment, "UV_CACHE_DIR"); cache && cache->front() == '/') {
        uvCache = plain(*cache);
    } else if (auto xdg = nonEmptyValue(environment, "XDG_CACHE_HOME"); xdg && xdg->front() == '/') {
        uvCache = plain(*xdg + "/uv");
    } else if (!home.empty() && home.front() == '/') {
        uvCache = plain(home + "/.cache/uv");
    }
    return SecretPaths(std::move(places), home, std::move(uvCache), std::move(skills));
}

std::vector<std::string> SecretPaths::placedFor(const std::string& startFolder) const {
    return placed(places_, startFolder);
}

std::vector<std::string> SecretPaths::skillsFor(const std::string& startFolder) const {
    return placed(skills_, startFolder);
}

} // namespace korvanta::agent
