#include "app/Chat/ExitReason.hpp"

#include <algorithm>
#include <cstring>
#include <csignal>
#include <regex>
#include <vector>

#include "agent/Codex/CodexStderr.hpp"
#include "agent/Conversation/OutsideText.hpp"
#include "app/Chat/ChatText.hpp"

namespace korvanta::app {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// How a Rust program begins the backtrace it adds to its error when RUST_BACKTRACE is set.
constexpr std::string_view backtraceMark = "Stack backtrace:";

const std::regex& recordStart() {
    static const std::regex record(
        R"(^\s*\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:?\d\d)?\s+(TRACE|DEBUG|INFO|WARN|WARNING|ERROR)\s+[A-Za-z_][\w:.{}=" -]*?:(\s|$))");
    return record;
}

} // namespace

bool ExitReason::isLogLine(std::string_view line) {
    return std::regex_search(line.begin(), line.end(), recordStart());
}

std::optional<std::string_view> ExitReason::logMessage(std::string_view line) {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, recordStart())) {
        return std::nullopt;
    }
    return line.substr(static_cast<std::size_t>(match[0].second - line.begin()));
}

namespace {

// A line that begins a block of its own: a log record, a warning of Codex's, a backtrace or a
// line of the runtime's.
bool beginsBlock(const std::string& line) {
    return ExitReason::isLogLine(line) || agent::CodexStderr::warning(line) || line.rfind(backtraceMark, 0) == 0 ||
           agent::CodexStderr::runtimeLine(line) != agent::CodexStderr::RuntimeLine::none;
}

// A frame of a JavaScript stack, as Node writes one below a warning with --trace-warnings: "    at
// createModuleLoader (node:internal/modules/esm/loader:872:17)".
bool isFrame(const std::string& line) {
    const std::size_t at = line.find_first_not_of(" \t");
    return at != 0 && at != std::string::npos && line.compare(at, 3, "at ") == 0;
}

// Which lines are the runtime's own (Node's, which runs Codex's launcher): its warnings with the
// lines they go on over (unindented ones too, up to the line that tells how to trace them or up to
// their stack's frames), that line, the inspector's lines.
std::vector<bool> runtimeLines(const std::vector<std::string>& lines) {
    using Runtime = agent::CodexStderr::RuntimeLine;
    std::vector<bool> runtime(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Runtime kind = agent::CodexStderr::runtimeLine(lines[i]);
        if (kind == Runtime::none) {
            continue;
        }
        runtime[i] = true;
        if (kind != Runtime::warning) {
            continue;
        }
        // The warning's further lines reach as far as its trace hint or its last frame, if one
        // comes before a blank line or a line that begins a block of its own.
        std::size_t end = i;
        for (std::size_t j = i + 1; j < lines.size() && !blank(lines[j]); ++j) {
            const std::string& line = lines[j];
            if (agent::CodexStderr::runtimeLine(line) == Runtime::warningEnd) {
                end = j;
                break;
            }
            if (isFrame(line)) {
                end = j;
                continue;
            }
            if (beginsBlock(line)) {
                break;
            }
        }
        for (std::size_t j = i + 1; j <= end; ++j) {
            runtime[j] = true;
        }
        i = end;
    }
    return runtime;
}

} // namespace

ExitReason ExitReason::of(std::string_view stderrText, const std::vector<std::string>& warnings) {
    const std::vector<std::string> all = splitLines(agent::OutsideText::plain(stderrText));
    const std::vector<bool> runtime = runtimeLines(all);
    // What the block the current line belongs to is: a block begins with an unindented line and
    // goes on with the indented ones below it, up to a blank line.
    enum class Block { none, record, left, text };
    auto repeatsWarning = [&](std::string_view message) {
        return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& warning) {
            return !warning.empty() && message.substr(0, warning.size()) == warning;
        });
    };
    ExitReason reason;
    Block block = Block::none;
    bool anyRecord = false;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (blank(line)) {
            block = Block::none;
            continue;
        }
        const bool indented = line.front() == ' ' || line.front() == '\t';
        if (runtime[i]) {
            block = Block::left;
        } else if (!indented || block == Block::none || block == Block::text) {
            if (auto message = logMessage(line)) {
                block = repeatsWarning(*message) ? Block::left : Block::record;
            } else if (!indented && (agent::CodexStderr::warning(line) || line.rfind(backtraceMark, 0) == 0)) {
                block = Block::left;
            } else {
                block = Block::text;
                reason.message = line;
            }
        }
        if (block == Block::left) {
            continue;
        }
        anyRecord = anyRecord || block == Block::record;
        kept.push_back(line);
    }
    if (anyRecord) {
        const std::size_t from = kept.size() > rawLines ? kept.size() - rawLines : 0;
        std::string raw;
        for (std::size_t i = from; i < kept.size(); ++i) {
            raw += (raw.empty() ? "" : "\n") + kept[i];
        }
        reason.lines = std::move(raw);
    }
    return reason;
}

std::string ExitReason::title(agent::Harness harness, std::int32_t status) {
    std::string text = ChatText::agentName(harness) + " stopped (";
    if (status >= 0) {
        return text + "exit " + std::to_string(status) + ")";
    }
    const char* name = ::sigabbrev_np(-status);
    return text + "ended by " + (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(-status)) + ")";
}

std::optional<std::string> ExitReason::detail(bool messageShown) const {
    std::string text;
    if (message && !messageShown) {
        text = *message;
    }
    if (lines) {
        text += (text.empty() ? "" : "\n\n") + *lines;
    }
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

} // namespace korvanta::app
