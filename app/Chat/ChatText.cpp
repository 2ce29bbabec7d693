/*
 * Reduces text to a single line for display, either by joining its pieces or by picking the last
 * one with content, and names the agent. The joining works on decoded code points, the picking on
 * raw bytes.
 */
#include "app/Chat/ChatText.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace

std::string ChatText::agentName(agent::Harness harness) {
    return harness == agent::Harness::codex ? "Codex" : "Claude Code";
}

// Runs of breaks leave one space, so "a\r\n\r\nb" becomes "a b". Spaces inside a piece are kept,
// and a piece of spaces alone is not empty.
std::string ChatText::oneLine(std::string_view text) {
    std::u32string result;
    std::u32string piece;
    auto flush = [&] {
        if (!piece.empty()) {
            if (!result.empty()) {
                result += U' ';
            }
            result += piece;
            piece.clear();
        }
    };
    for (char32_t c : TextRules::scalars(text)) {
        if (isLineBreak(c)) {
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    return TextRules::utf8(result);
}

std::string ChatText::lastLine(std::string_view text) {
    std::string_view last;
    std::size_t start = 0;
    // The bound includes the size itself, so a final '\n' leads to one last empty line: "a\n\n"
    // still gives "a".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) {
            last = line;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return std::string(last);
}

} // namespace korvanta::app
