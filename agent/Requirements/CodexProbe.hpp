#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Requirements/CodexLogin.hpp"
#include "agent/Requirements/SearchPaths.hpp"

namespace korvanta::agent {

// What the requirements check found of the Codex tool.
struct CodexProbe {
    enum class Kind { notInstalled, installed, checking };

    Kind kind = Kind::checking;
    bool hasNpm = false;                    // notInstalled: npm is on the search path
    bool hasBrew = false;                   // notInstalled: brew is on the search path
    std::string path;                       // installed: the first `codex` on the search path
    CodexLogin login = CodexLogin::unknown; // installed
    std::optional<std::vector<int>> version; // installed: nothing when unreadable
    std::optional<std::string> resolved;     // installed: its real path
    // installed: it is the first `codex` on the search path, so a terminal runs it by its name
    bool onPath = true;
    SearchPaths::Place place = SearchPaths::Place::unknown; // installed: where it was found

    static CodexProbe notInstalled(bool hasNpm, bool hasBrew) {
        CodexProbe probe;
        probe.kind = Kind::notInstalled;
        probe.hasNpm = hasNpm;
        probe.hasBrew = hasBrew;
        return probe;
    }
    static CodexProbe installed(std::string path, CodexLogin login, std::optional<std::vector<int>> version,
                                std::optional<std::string> resolved) {
        CodexProbe probe;
        probe.kind = Kind::installed;
        probe.path = std::move(path);
        probe.login = login;
        probe.version = std::move(version);
        probe.resolved = std::move(resolved);
        return probe;
    }
    static CodexProbe checking() { return {}; }

    friend bool operator==(const CodexProbe&, const CodexProbe&) = default;
};

} // namespace korvanta::agent
