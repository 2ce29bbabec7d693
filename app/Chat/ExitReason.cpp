#include "app/Chat/ExitReason.hpp"

#include <cstring>
#include <csignal>
#include <regex>
#include <vector>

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

} // namespace

bool ExitReason::isLogLine(std::string_view line) {
    static const std::regex record(
        R"(^\s*\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:?\d\d)?\s+(TRACE|DEBUG|INFO|WARN|WARNING|ERROR)\s+[A-Za-z_][\w:.{}=" -]*?:(\s|$))");
    return std::regex_search(line.begin(), line.end(), record);
}

ExitReason ExitReason::of(std::string_view stderrText) {
    const std::vector<std::string> all = splitLines(agent::OutsideText::plain(stderrText));
    ExitReason reason;
    bool inRecord = false;
    bool anyRecord = false;
    std::vector<std::string> kept;
    for (const auto& line : all) {
        if (blank(line)) {
            inRecord = false;
            continue;
        }
        kept.push_back(line);
        if (isLogLine(line)) {
            inRecord = true;
            anyRecord = true;
            continue;
        }
        // An indented line under a log record goes on with that record.
        if (inRecord && (line.front() == ' ' || line.front() == '\t')) {
            continue;
        }
        inRecord = false;
        reason.message = line;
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
