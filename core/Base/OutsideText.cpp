#include "core/Base/OutsideText.hpp"

#include <cstddef>

#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

constexpr char32_t escape = 0x1B;
constexpr char32_t bell = 0x07;
constexpr char32_t stringTerminator = 0x9C;  // ST, 8-bit form

// The index after a control string (OSC, DCS, SOS, PM, APC) whose body starts at `at`: it ends
// with BEL, ESC \ or the 8-bit ST; an unterminated string runs to the end.
std::size_t afterString(const std::u32string& text, std::size_t at) {
    for (; at < text.size(); ++at) {
        if (text[at] == bell || text[at] == stringTerminator) {
            return at + 1;
        }
        if (text[at] == escape && at + 1 < text.size() && text[at + 1] == U'\\') {
            return at + 2;
        }
    }
    return text.size();
}

// The index after a CSI sequence whose parameters start at `at`: parameter and intermediate
// bytes (0x20–0x3F) up to one final byte (0x40–0x7E).
std::size_t afterCSI(const std::u32string& text, std::size_t at) {
    while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x3F) {
        ++at;
    }
    if (at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E) {
        ++at;
    }
    return at;
}

bool startsString(char32_t c) { return c == U']' || c == U'P' || c == U'X' || c == U'^' || c == U'_'; }

// The 8-bit forms of the same introducers.
bool startsString8(char32_t c) { return c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F; }

} // namespace

std::string OutsideText::plain(std::string_view text) {
    const std::u32string scalars = TextRules::scalars(TextRules::validUTF8(text));
    std::u32string out;
    out.reserve(scalars.size());
    std::size_t at = 0;
    while (at < scalars.size()) {
        const char32_t c = scalars[at];
        if (c == escape) {
            if (at + 1 >= scalars.size()) {
                break;
            }
            const char32_t next = scalars[at + 1];
            if (next == U'[') {
                at = afterCSI(scalars, at + 2);
            } else if (startsString(next)) {
                at = afterString(scalars, at + 2);
            } else {
                // nF sequences: intermediates, then one final byte; Fp, Fe and Fs: one byte.
                at += 1;
                while (at < scalars.size() && scalars[at] >= 0x20 && scalars[at] <= 0x2F) {
                    ++at;
                }
                if (at < scalars.size() && scalars[at] >= 0x30 && scalars[at] <= 0x7E) {
                    ++at;
                }
            }
            continue;
        }
        if (c == 0x9B) {
            at = afterCSI(scalars, at + 1);
            continue;
        }
        if (startsString8(c)) {
            at = afterString(scalars, at + 1);
            continue;
        }
        ++at;
        if (c == U'\r') {
            if (at >= scalars.size() || scalars[at] != U'\n') {
                out.push_back(U'\n');
            }
            continue;
        }
        if (c == U'\n' || c == U'\t') {
            out.push_back(c);
            continue;
        }
        if (c == 0x85) {  // NEL, the C1 line break
            out.push_back(U'\n');
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            continue;
        }
        out.push_back(c);
    }
    return TextRules::utf8(out);
}

} // namespace korvanta
