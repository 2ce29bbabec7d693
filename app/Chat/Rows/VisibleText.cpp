#include "app/Chat/Rows/VisibleText.hpp"

#include <cstdio>

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

namespace {

bool hides(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0xFEFF || c == 0x00AD || c == 0x180E ||
           c == 0x2028 || c == 0x2029;
}

std::u32string mark(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(c));
    std::u32string out;
    for (const char* p = buffer; *p != '\0'; ++p) {
        out += static_cast<char32_t>(*p);
    }
    return out;
}

} // namespace

std::string VisibleText::of(std::string_view text) {
    const std::u32string scalars = TextRules::scalars(TextRules::validUTF8(text));
    std::u32string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars) {
        if (c == U'\n' || c == U'\t') {
            out += c;
        } else if (c < 0x20) {
            // The control pictures block: U+2400 + the code.
            out += static_cast<char32_t>(0x2400 + c);
        } else if (c == 0x7F) {
            out += static_cast<char32_t>(0x2421);
        } else if ((c >= 0x80 && c <= 0x9F) || hides(c)) {
            out += mark(c);
        } else {
            out += c;
        }
    }
    return TextRules::utf8(out);
}

} // namespace korvanta::app
