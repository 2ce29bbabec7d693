#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Generator/ImageUsage.hpp"

namespace korvanta {

// One line of `codex exec --json` output, reduced to what the Codex image generator uses.
struct CodexEvent {
    enum class Kind {
        // text: the thread id.
        threadStarted,
        // text: one agent message (may be empty).
        agentMessage,
        // usage: the token counts of the finished turn, when the line carries them.
        turnCompleted,
        // text: the line's error detail as compact JSON text.
        failure,
        // text: the line's type.
        other,
    };

    Kind kind = Kind::other;
    std::string text;
    std::optional<ImageUsage> usage;

    // The event of one line; nothing when the line is no JSON object with a string "type".
    static std::optional<CodexEvent> parse(std::string_view line);
    // The events of a child's whole standard output: bytes repaired as UTF-8, split at every
    // newline character (LF, VT, FF, CR, CR LF, NEL, U+2028, U+2029), blank pieces dropped.
    static std::vector<CodexEvent> parseAll(std::string_view data);

    friend bool operator==(const CodexEvent&, const CodexEvent&) = default;
};

// The events of one Codex run folded together.
struct CodexTranscript {
    // From the last threadStarted event.
    std::optional<std::string> threadID;
    std::vector<std::string> messages;
    // From the last turnCompleted event (absent when that one had none).
    std::optional<ImageUsage> usage;
    std::vector<std::string> errors;

    static CodexTranscript fold(const std::vector<CodexEvent>& events);

    friend bool operator==(const CodexTranscript&, const CodexTranscript&) = default;
};

} // namespace korvanta
