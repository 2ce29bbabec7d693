#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/Harness.hpp"

namespace korvanta::agent {

// One of an agent's own settings files found in or above a project folder, as the question about
// the folder shows it: whose file it is, where it lies, the digest of its content, and what in it
// would start a program (`runs`), in the user's words. Nothing here is ever run.
struct SettingsFile {
    // One thing the file would run: when ("When a chat starts"), and the command line or address.
    struct Run {
        std::string when;
        std::string command;
        bool operator==(const Run&) const = default;
    };

    Harness agent = Harness::claude;
    std::filesystem::path path;
    // The path as the user reads it: relative to the project folder when inside it.
    std::string shown;
    // "sha256:<hex>" of the bytes, or "unreadable:<reason>" when they could not be read.
    std::string digest;
    std::vector<Run> runs;
    // The other settings it makes, by name ("permissions", "env").
    std::vector<std::string> sets;
    // Why the file could not be read whole: the agent may still read what this reader could not.
    std::optional<std::string> problem;

    bool operator==(const SettingsFile&) const = default;
};

} // namespace korvanta::agent
