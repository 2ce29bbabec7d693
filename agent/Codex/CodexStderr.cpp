#include "agent/Codex/CodexStderr.hpp"

#include "agent/Conversation/OutsideText.hpp"

namespace korvanta::agent {

namespace {

// How Codex begins each warning it writes outside its log.
constexpr std::string_view warningMark = "WARNING: ";

} // namespace

std::optional<std::string> CodexStderr::warning(std::string_view line) {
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

void CodexStderr::decode(std::string_view line, std::vector<AgentEvent>& events) {
    if (auto text = warning(line)) {
        events.push_back(AgentEvent::warning(std::move(*text)));
    }
}

} // namespace korvanta::agent
