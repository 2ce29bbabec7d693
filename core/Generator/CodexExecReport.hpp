#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Generator/CodexEvent.hpp"

namespace korvanta {

// What a `codex exec` run that left no image tells the user: only the lines they can act on.
// Codex writes much more (log lines, warnings, "Reading additional input from stdin...", a
// backtrace, every reconnection); those are cut.
class CodexExecReport {
public:
    CodexExecReport() = delete;

    // At most this many lines are kept, each cut to `lineLimit` characters.
    static constexpr std::size_t maxLines = 6;
    static constexpr std::size_t lineLimit = 400;

    // The lines worth showing, each once: the lines of standard error that ask the user to sign
    // in, the errors of the event stream in order, with its reconnection notices
    // ("Reconnecting... 3/5 (…)") collapsed to the last one, then the lines of standard error
    // that report an error ("Error: …").
    static std::vector<std::string> lines(const CodexTranscript& transcript, std::string_view stderrText);
    // The first line asking the user to sign in, without an "Error:" label; nothing when no line
    // does.
    static std::optional<std::string> signIn(const std::vector<std::string>& lines);
    // A failure of the event stream (JSON text) in words: a string as it reads, an object's
    // "message" member when it has one, else the JSON text itself.
    static std::string eventText(std::string_view json);
    // Codex tries the connection again by itself.
    static bool isReconnecting(std::string_view line);
    // The line asks the user to sign in (again).
    static bool isSignIn(std::string_view line);
    // The line reports an error: it starts with "error" and a colon, in any letter case.
    static bool isErrorLine(std::string_view line);
};

} // namespace korvanta
