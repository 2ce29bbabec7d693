#pragma once

#include <string>
#include <string_view>

#include "agent/Trust/SettingsFile.hpp"

namespace korvanta::agent {

// What a Claude Code settings file of a project (`.claude/settings.json`, `settings.local.json`)
// would run, read from its JSON text: each hook's command (or the address of a web hook), the
// key helper, the status line, the AWS and telemetry helpers, and each plugin it switches on
// (a plugin brings hooks and servers of its own); the other settings it makes by name. A text
// that is no JSON object leaves a problem. Nothing is run.
class ClaudeSettingsReader {
public:
    static void read(std::string_view text, SettingsFile& file);
    // "When a chat starts" for "SessionStart", and so on; "On <event>" for an event not listed.
    static std::string when(std::string_view event);
};

} // namespace korvanta::agent
