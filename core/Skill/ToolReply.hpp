#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// What the application reads of the korvanta tool's JSON replies. Strict where a reply must hold
// a value (a missing or mistyped required key is no reply); unknown keys are ignored and a null
// optional key counts as absent. Never throws.
class ToolReply {
public:
    // The `text` of a `skill --json` reply.
    static std::optional<std::string> skillText(std::string_view output);
    // An `install-skill --json` reply ({harness?, written, skills?: [{harness?, written}]}) in one
    // sentence: "Installed for Claude Code.", "Up to date for Codex.", "Installed for Claude
    // Code. Codex was up to date."; nothing when the output is no such reply.
    static std::optional<std::string> installSummary(std::string_view output);
};

} // namespace korvanta
