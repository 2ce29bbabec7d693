#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/Harness.hpp"

namespace korvanta::app {

// Why an agent's process stopped, as its standard error and exit status tell it. The agents
// write log records there too (Codex logs a timestamp, a level and its module, and the
// record's further lines indented below), which say what the program was doing, not why it
// ended: only a line outside such records is a reason. Neither is a warning of the agent's
// start-up (Codex's "WARNING: …" lines, and the records that repeat a warning the chat shows as
// a row of its own), nor a line of the runtime's own (Node's warnings and inspector lines before
// Codex starts, see CodexStderr::runtimeLine), nor a backtrace ("Stack backtrace:" and its
// indented frames): those are left out. The row names the end in words, gives the reason once, and keeps the last raw lines
// (without terminal colours) as its detail, led by the reason.
struct ExitReason {
    // The last line of standard error outside log records, warnings, the runtime's lines and
    // backtraces, made plain; nothing when none.
    std::optional<std::string> message;
    // The last lines of standard error, made plain and without warnings and backtraces, when any
    // of them is a log record; nothing otherwise (the message alone says everything then).
    std::optional<std::string> lines;

    // `warnings`: the warnings the chat shows as rows (their first lines, plain); a log record
    // whose message begins with one of them repeats it.
    static ExitReason of(std::string_view stderrText, const std::vector<std::string>& warnings = {});

    // A log record's first line: an ISO 8601 time, a level (TRACE, DEBUG, INFO, WARN, ERROR) and
    // a module path followed by a colon; `line` is plain text.
    static bool isLogLine(std::string_view line);
    // A log record's message: its first line after the level and module; nothing for a line that
    // begins no record.
    static std::optional<std::string_view> logMessage(std::string_view line);

    // "Codex stopped (exit 1)", or for a signal "Codex stopped (ended by SIGTERM)".
    static std::string title(agent::Harness harness, std::int32_t status);

    // The row's second line: the message (left out when `shown` says it is on screen already),
    // then a blank line and the raw lines; nothing when both are empty.
    std::optional<std::string> detail(bool messageShown) const;

    // How many raw lines the detail keeps at most.
    static constexpr std::size_t rawLines = 6;
};

} // namespace korvanta::app
