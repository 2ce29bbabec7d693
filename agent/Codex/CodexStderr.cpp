#include "agent/Codex/CodexStderr.hpp"

#include <regex>

#include "agent/Conversation/OutsideText.hpp"

namespace korvanta::agent {

namespace {

// How Codex begins each warning it writes outside its log.
constexpr std::string_view warningMark = "WARNING: ";

bool matches(std::string_view line, const std::regex& pattern) {
    return std::regex_search(line.begin(), line.end(), pattern);
}

} // namespace

std::optional<std::string> CodexStderr::warning(std::string_view line) {
    if (line.size() > lineLimit) {
        return std::nullopt;
    }
    // At the start of the line: indented, it would go on with something else Codex wrote.
    std::string text = OutsideText::plain(line);
    if (text.compare(0, warningMark.size(), warningMark) != 0) {
        return std::nullopt;
    }
    text.erase(text.find_last_not_of(" \t\n") + 1);
    if (text.size() < warningMark.size()) {
        return std::nullopt;
    }
    return text;
}

CodexStderr::RuntimeLine CodexStderr::runtimeLine(std::string_view line) {
    if (line.size() > lineLimit) {
        return RuntimeLine::none;
    }
    // "(node:4242) ExperimentalWarning: …", "(node:4242) [DEP0040] DeprecationWarning: …"
    static const std::regex warningStart(R"(^\(node:\d+\) (\[[A-Z0-9_]+\] )?[A-Za-z]*Warning: )");
    // Said once, after the first warning: "(Use `node --trace-warnings ...` to show where the
    // warning was created)", with the name Node was started by.
    static const std::regex warningEnd(R"(^\(Use `[^`]* --trace-[a-z-]+ \.\.\.` to show where the warning was created\)\s*$)");
    // The inspector's own lines, where NODE_OPTIONS turns it on.
    static const std::regex inspector(
        R"(^(Debugger listening on wss?://|For help, see: https://nodejs\.org/|Debugger attached\.\s*$|Waiting for the debugger to disconnect\.\.\.\s*$))");
    if (matches(line, warningStart)) {
        return RuntimeLine::warning;
    }
    if (matches(line, warningEnd)) {
        return RuntimeLine::warningEnd;
    }
    if (matches(line, inspector)) {
        return RuntimeLine::other;
    }
    return RuntimeLine::none;
}

void CodexStderr::decode(std::string_view line, std::vector<AgentEvent>& events) {
    if (auto text = warning(line)) {
        events.push_back(AgentEvent::warning(std::move(*text)));
    }
}

} // namespace korvanta::agent
