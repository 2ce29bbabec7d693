#include "core/Skill/SkillText.hpp"

namespace korvanta {

namespace {

bool isSafe(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '/':
    case '.':
    case '_':
    case '-':
    case '+':
    case '@':
    case '%':
    case ':':
    case ',':
    case '=':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string SkillText::shellQuoted(std::string_view text) {
    bool safe = !text.empty();
    for (char c : text) {
        safe = safe && isSafe(c);
    }
    if (safe) {
        return std::string(text);
    }
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

} // namespace korvanta
