/*
 * Folds text onto one line and shortens it, working on decoded characters so that a multi-byte one
 * is not split.
 */
#include "agent/Conversation/SessionSummary.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

bool isClipTrailer(char32_t c) {
    return TextRules::isWhiteSpace(c) || c == U',' || c == U'.' || c == U';' || c == U':' || c == U'-';
}

} // namespace

std::string SessionSummary::oneLine(std::string_view text) {
    std::u32string out;
    bool pendingSpace = false;
    for (char32_t c : TextRules::scalars(text)) {
        if (TextRules::isWhiteSpace(c)) {
            // The space is only noted here and written before the next visible character, so none
            // is left at either end: " a \n b " gives "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out.push_back(U' ');
            pendingSpace = false;
        }
        out.push_back(c);
    }
    return TextRules::utf8(out);
}

std::string SessionSummary::clip(std::string_view text, std::size_t limit) {
    limit = std::max<std::size_t>(limit, 1);
    if (TextRules::graphemeCount(text) <= limit) {
        return std::string(text);
    }
    // One place is kept for the ellipsis; a limit of 1 leaves the ellipsis alone.
    std::string head = TextRules::graphemePrefix(text, limit - 1);
    if (std::size_t space = head.rfind(' '); space != std::string::npos) {
        // Falls back to a word boundary only if more than half the limit remains: for limit 10, 6
        // characters before the space suffice, 5 do not.
        if (TextRules::graphemeCount(std::string_view(head).substr(0, space)) > limit / 2) {
            head.resize(space);
        }
    }
    std::u32string scalars = TextRules::scalars(head);
    while (!scalars.empty() && isClipTrailer(scalars.back())) {
        scalars.pop_back();
    }
    return TextRules::utf8(scalars) + "\u2026";
}

} // namespace korvanta::agent
