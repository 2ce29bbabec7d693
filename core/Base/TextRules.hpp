#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta {

// Unicode text rules shared by every subsystem (over ICU). Texts are UTF-8; invalid bytes read
// as U+FFFD. "Characters" in user-facing counts are grapheme clusters; scalars and UTF-16 units
// are counted where a peer counts them.
class TextRules {
public:
    // Full Unicode lower-casing, root locale.
    static std::string lowercased(std::string_view text);
    // Full Unicode upper-casing, root locale.
    static std::string uppercased(std::string_view text);
    // Case-insensitive equality (full case folding).
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
    // Removes white space and line breaks (the Unicode White_Space property) from both ends.
    static std::string trimmed(std::string_view text);
    // Removes white space and line breaks from the end only.
    static std::string trimmedEnd(std::string_view text);
    static bool isWhiteSpace(char32_t scalar);

    static std::u32string scalars(std::string_view text);
    static std::string utf8(std::u32string_view scalars);
    static std::string utf8(char32_t scalar);
    static std::size_t scalarCount(std::string_view text);
    static std::size_t utf16Length(std::string_view text);
    static std::size_t graphemeCount(std::string_view text);
    // The first `count` grapheme clusters of a text.
    static std::string graphemePrefix(std::string_view text, std::size_t count);
    // Replaces invalid UTF-8 by U+FFFD.
    static std::string validUTF8(std::string_view text);
};

} // namespace korvanta
