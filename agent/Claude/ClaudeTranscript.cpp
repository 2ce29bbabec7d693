/*
 * Works out the path of a session transcript from an environment, a working directory and a
 * session id. The home folder feeds the configuration folder, which is passed on to folder, and
 * that result goes to file. No state is kept between calls. The disk is only consulted when the
 * encoded directory name is too long to be used as it stands.
 */
#include "agent/Claude/ClaudeTranscript.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "core/Store/ChatSessions.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Skill/SkillHarness.hpp"

namespace fs = std::filesystem;

namespace korvanta::agent {

namespace {

bool isASCIIAlphanumeric(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

std::string passwordHome() {
    // sysconf gives -1 when the system names no limit, hence the fixed size as a fallback. The
    // strings of entry lie in buffer, so pw_dir has to be copied into the returned string before
    // this function ends.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return {};
}

} // namespace

fs::path ClaudeTranscript::homeFolder(const std::map<std::string, std::string>& environment) {
    if (auto it = environment.find("HOME"); it != environment.end() && !it->second.empty()) {
        return it->second;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    return passwordHome();
}

fs::path ClaudeTranscript::configDir(const std::map<std::string, std::string>& environment) {
    return SkillHarness::claudeConfigDir(Environment(environment.begin(), environment.end()), homeFolder(environment));
}

std::string ClaudeTranscript::folderName(std::string_view cwd) {
    std::string name;
    name.reserve(cwd.size());
    for (char32_t c : TextRules::scalars(cwd)) {
        if (isASCIIAlphanumeric(c)) {
            name.push_back(static_cast<char>(c));
        } else {
            // A code point above U+FFFF takes two UTF-16 units, hence two dashes: "/a/é" gives
            // "-a--", while "/a/" and an emoji give "-a---".
            name.append(c > 0xFFFF ? "--" : "-");
        }
    }
    return name;
}

fs::path ClaudeTranscript::configFolder(std::string_view cwd, const fs::path& configDir) {
    return configDir.is_relative() ? fs::path(cwd) / configDir : configDir;
}

fs::path ClaudeTranscript::folder(std::string_view cwd, const fs::path& configDir) {
    fs::path projects = configFolder(cwd, configDir) / "projects";
    std::string name = folderName(cwd);
    fs::path candidate = projects / name;
    // The name is pure ASCII, so its byte count equals its count of UTF-16 units. Up to 200, the
    // path is returned whether or not it exists.
    if (name.size() <= folderNameLimit) {
        return candidate;
    }
    std::error_code error;
    if (fs::exists(candidate, error)) {
        return candidate;
    }
    // The first entry that begins with these 200 characters wins, in whatever order the directory
    // lists them. If the listing fails or no entry fits, the path with the full name is returned.
    std::string_view prefix = std::string_view(name).substr(0, folderNameLimit);
    fs::directory_iterator it(projects, error);
    if (error) {
        return candidate;
    }
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        std::string entry = it->path().filename().string();
        if (entry.starts_with(prefix)) {
            return projects / entry;
        }
    }
    return candidate;
}

std::optional<fs::path> ClaudeTranscript::file(std::string_view session, const fs::path& folder) {
    if (!ChatSessions::isPlainToken(session)) {
        return std::nullopt;
    }
    return folder / (std::string(session) + ".jsonl");
}

} // namespace korvanta::agent
