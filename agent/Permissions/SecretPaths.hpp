#pragma once

#include <string>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// What the permission policy knows of the user an agent runs as: the home folder "~" stands for,
// where uv keeps its cache, and the few places that stay secret wherever they lie, the project
// included: the agents' own configuration folders (their sign-ins, settings and transcripts) and
// the image keys' file. Everything outside the project asks anyway; these are the places a project
// may hold that are not the project's work.
//
// Claude Code and Codex read CLAUDE_CONFIG_DIR and CODEX_HOME as they stand: an absolute value is
// that folder, and any other (one starting with "~" included, which neither tool expands) names a
// folder relative to the folder the tool starts in. Such a place is kept relative here and placed
// by the policy against the agent's start folder.
class SecretPaths {
public:
    SecretPaths() = default;
    // `places` are absolute, or relative to the agent's start folder.
    SecretPaths(std::vector<std::string> places, std::string home, std::string uvCache = {});

    // The places of the user whose environment is given.
    static SecretPaths ofUser(const Environment& environment);

    const std::vector<std::string>& places() const { return places_; }
    const std::string& home() const { return home_; }
    // uv's cache folder (absolute; empty when it cannot be told).
    const std::string& uvCache() const { return uvCache_; }

    // The places placed for an agent started in `startFolder` (absolute): the relative ones below
    // it, each without "." or empty names.
    std::vector<std::string> placedFor(const std::string& startFolder) const;

    bool operator==(const SecretPaths&) const = default;

private:
    std::vector<std::string> places_;
    std::string home_;
    std::string uvCache_;
};

} // namespace korvanta::agent
