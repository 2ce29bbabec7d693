#pragma once

#include <string>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// What the permission policy knows of the user an agent runs as: the home folder "~" stands for,
// where uv keeps its cache, the few places that stay secret wherever they lie, the project
// included: the agents' own configuration folders (their sign-ins, settings and transcripts) and
// the image keys' file; and the folders an agent reads freely wherever they lie: the design skill
// this application installs for each agent and the texts the skill names (its build text and
// styles, shipped with the application). Everything outside the project asks anyway; the places
// are what a project may hold that is not the project's work, the skill what the agent is told to
// read.
//
// Claude Code and Codex read CLAUDE_CONFIG_DIR and CODEX_HOME as they stand: an absolute value is
// that folder, and any other (one starting with "~" included, which neither tool expands) names a
// folder relative to the folder the tool starts in. Such a place is kept relative here and placed
// by the policy against the agent's start folder.
class SecretPaths {
public:
    SecretPaths() = default;
    // `places` and `skills` are absolute, or relative to the agent's start folder.
    SecretPaths(std::vector<std::string> places, std::string home, std::string uvCache = {},
                std::vector<std::string> skills = {});

    // The places of the user whose environment is given.
    static SecretPaths ofUser(const Environment& environment);

    const std::vector<std::string>& places() const { return places_; }
    const std::string& home() const { return home_; }
    // uv's cache folder (absolute; empty when it cannot be told).
    const std::string& uvCache() const { return uvCache_; }
    const std::vector<std::string>& skills() const { return skills_; }

    // The places placed for an agent started in `startFolder` (absolute): the relative ones below
    // it, each without "." or empty names.
    std::vector<std::string> placedFor(const std::string& startFolder) const;
    // The skill's folders, placed the same way.
    std::vector<std::string> skillsFor(const std::string& startFolder) const;

    bool operator==(const SecretPaths&) const = default;

private:
    std::vector<std::string> places_;
    std::string home_;
    std::string uvCache_;
    std::vector<std::string> skills_;
};

} // namespace korvanta::agent
