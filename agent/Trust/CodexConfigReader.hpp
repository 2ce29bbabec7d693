#pragma once

#include <string_view>

#include "agent/Trust/SettingsFile.hpp"

namespace korvanta::agent {

// What a Codex configuration file of a project (`.codex/config.toml`) would run, read from its
// TOML text: each MCP server it names and does not switch off, with its command line (or the
// address it connects to, the helper that makes its headers and the variable whose value it sends
// as a token); its other settings by name. Codex starts a project's MCP servers even while it
// keeps the rest of an untrusted project's configuration off. A text that is no TOML leaves a
// problem. Nothing is run.
class CodexConfigReader {
public:
    static void read(std::string_view text, SettingsFile& file);
};

} // namespace korvanta::agent
