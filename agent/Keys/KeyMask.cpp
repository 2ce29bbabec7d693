/*
 * Measures and cuts the key by grapheme clusters through TextRules, so a character of several
 * bytes is not split.
 */
#include "agent/Keys/KeyMask.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

std::string KeyMask::mask(std::string_view key) {
    std::string trimmed = TextRules::trimmed(key);
    std::size_t count = TextRules::graphemeCount(trimmed);
    if (count < revealFrom) {
        return "\u2022\u2022\u2022\u2022";
    }
    std::string head = TextRules::graphemePrefix(trimmed, 3);
    // With 20 characters the first 16 are dropped, leaving 4.
    std::string tail = trimmed.substr(TextRules::graphemePrefix(trimmed, count - 4).size());
    return head + "\u2026" + tail;
}

} // namespace korvanta::agent
