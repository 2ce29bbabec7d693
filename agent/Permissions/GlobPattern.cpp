#include "agent/Permissions/GlobPattern.hpp"

#include <algorithm>


namespace korvanta::agent {

namespace {

using Test = bool (*)(char32_t);

bool isUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool isLower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAlpha(char32_t c) { return isUpper(c) || isLower(c); }
bool isAlnum(char32_t c) { return isAlpha(c) || isDigit(c); }
bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }
bool isSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }
bool isControl(char32_t c) { return c < 0x20 || c == 0x7f; }
bool isPrint(char32_t c) { return c >= 0x20 && c < 0x7f; }
bool isGraph(char32_t c) { return c > 0x20 && c < 0x7f; }
bool isPunct(char32_t c) { return isGraph(c) && !isAlnum(c); }
bool isHexDigit(char32_t c) { return isDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

// The classes bash and zsh both know, with their members among the ASCII characters (the same in
// the C locale and in UTF-8 locales).
struct CharacterClass {
    std::u32string_view name;
    Test test;
};
constexpr CharacterClass commonClasses[] = {
    {U"alnum", isAlnum}, {U"alpha", isAlpha}, {U"blank", isBlank}, {U"cntrl", isControl},
    {U"digit", isDigit}, {U"graph", isGraph}, {U"lower", isLower}, {U"print", isPrint},
    {U"punct", isPunct}, {U"space", isSpace}, {U"upper", isUpper}, {U"xdigit", isHexDigit},
};

unsigned char otherCase(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') {
        return static_cast<unsigned char>(byte - 'a' + 'A');
    }
    if (byte >= 'A' && byte <= 'Z') {
        return static_cast<unsigned char>(byte - 'A' + 'a');
    }
    return byte;
}

const std::bitset<128>& letters() {
    static const std::bitset<128> set = [] {
        std::bitset<128> made;
        for (char32_t k = 0; k < 0x80; ++k) {
            made.set(k, isAlpha(k));
        }
        return made;
    }();
    return set;
}

// The bytes of the UTF-8 character starting at `at`, or 1 when none starts there.
std::size_t characterLength(std::string_view name, std::size_t at) {
    const auto lead = static_cast<unsigned char>(name[at]);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
    if (length == 1 || at + length > name.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(name[at + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// Quoted inside a bracket, these may keep or lose their meaning depending on the shell.
bool isBracketSpecial(char32_t c) {
    return c == U'[' || c == U']' || c == U'-' || c == U'!' || c == U'^' || c == U'\\';
}

} // namespace

std::optional<GlobPattern> GlobPattern::compile(std::u32string_view text, const std::vector<bool>& quotedScalars,
                                                std::size_t offset) {
    GlobPattern pattern;
    pattern.startsWithDot_ = !text.empty() && text.front() == U'.';
    const std::size_t n = text.size();
    pattern.elements_.reserve(std::min(n, nameLimit + 1));
    auto quoted = [&](std::size_t i) { return quotedScalars[offset + i]; };
    auto unquoted = [&](std::size_t i, char32_t c) { return i < n && !quoted(i) && text[i] == c; };
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = text[i];
        if (quoted(i) || (c != U'*' && c != U'?' && c != U'[')) {
            pattern.add(literalOf(c));
            ++pattern.minimumBytes_;
            ++i;
            continue;
        }
        if (c == U'*') {
            if (pattern.elements_.empty() || pattern.elements_.back().kind != Element::Kind::star) {
                pattern.add({Element::Kind::star, {}, 0, 0});
                pattern.lastStar_ = pattern.elements_.size() - 1;
            }
            ++i;
            continue;
        }
        if (c == U'?') {
            pattern.add({Element::Kind::any, {}, 0, 0});
            ++pattern.minimumBytes_;
            ++i;
            continue;
        }
        // A bracket.
        Bracket bracket;
        std::size_t j = i + 1;
        if (unquoted(j, U'!') || unquoted(j, U'^')) {
            bracket.negated = true;
            ++j;
        }
        auto addMember = [&](char32_t member) {
            if (member < 0x80) {
                bracket.members.set(member);
                return;
            }
            bracket.otherThanAscii = true;
            // Some of them have an ASCII letter as their other case (the Kelvin sign's is "k").
            if (!bracket.negated) {
                for (char32_t k = 0; k < 0x80; ++k) {
                    if (isAlpha(k)) {
                        bracket.members.set(k);
                    }
                }
            }
        };
        bool first = true;
        while (true) {
            if (j >= n) {
                return std::nullopt;  // left open: bash reads a "[", zsh refuses the pattern
            }
            const char32_t member = text[j];
            if (!first && unquoted(j, U']')) {
                ++j;
                break;
            }
            first = false;
            if (quoted(j) && isBracketSpecial(member)) {
                return std::nullopt;
            }
            if (unquoted(j, U'[') && j + 1 < n && (text[j + 1] == U':' || text[j + 1] == U'.' || text[j + 1] == U'=')) {
                if (text[j + 1] != U':' || quoted(j + 1)) {
                    return std::nullopt;  // a collating element or an equivalence class
                }
                std::size_t close = j + 2;
                while (close + 1 < n && !(text[close] == U':' && text[close + 1] == U']')) {
                    ++close;
                }
                if (close + 1 >= n) {
                    return std::nullopt;
                }
                for (std::size_t k = j; k <= close + 1; ++k) {
                    if (quoted(k)) {
                        return std::nullopt;
                    }
                }
                const std::u32string_view name = text.substr(j + 2, close - j - 2);
                const auto* known = std::find_if(std::begin(commonClasses), std::end(commonClasses),
                                                 [&](const CharacterClass& one) { return one.name == name; });
                if (known == std::end(commonClasses)) {
                    return std::nullopt;
                }
                for (char32_t k = 0; k < 0x80; ++k) {
                    if (known->test(k)) {
                        bracket.members.set(k);
                    }
                }
                bracket.otherThanAscii = true;
                j = close + 2;
                // A class as the start of a range.
                if (unquoted(j, U'-') && j + 1 < n && !unquoted(j + 1, U']')) {
                    return std::nullopt;
                }
                continue;
            }
            ++j;
            if (unquoted(j, U'-') && j + 1 < n && !unquoted(j + 1, U']')) {
                const char32_t last = text[j + 1];
                if ((quoted(j + 1) && isBracketSpecial(last)) || unquoted(j + 1, U'[')) {
                    return std::nullopt;
                }
                const bool sameKind = (isDigit(member) && isDigit(last)) || (isLower(member) && isLower(last)) ||
                                      (isUpper(member) && isUpper(last));
                if (sameKind) {
                    for (char32_t k = member; k <= last; ++k) {
                        bracket.members.set(k);
                    }
                } else {
                    bracket.anything = true;
                }
                bracket.otherThanAscii = true;
                j += 2;
                continue;
            }
            addMember(member);
        }
        if (pattern.minimumBytes_ <= nameLimit) {
            pattern.brackets_.push_back(bracket);
            pattern.add({Element::Kind::bracket, {}, 0, static_cast<std::uint32_t>(pattern.brackets_.size() - 1)});
        }
        ++pattern.minimumBytes_;
        i = j;
    }
    return pattern;
}

void GlobPattern::add(const Element& element) {
    // Past the longest name, the pattern matches nothing: only the checks of its brackets go on.
    if (minimumBytes_ <= nameLimit) {
        elements_.push_back(element);
    }
}

GlobPattern::Element GlobPattern::literalOf(char32_t c) {
    Element literal;
    auto put = [&](unsigned value) { literal.bytes[literal.length++] = static_cast<char>(value); };
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        c = 0xFFFD;  // as the text rules write it
    }
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    return literal;
}

bool GlobPattern::bracketTakes(const Bracket& bracket, unsigned char byte) const {
    if (bracket.anything) {
        return true;
    }
    if (byte >= 0x80) {
        // An ASCII letter's other case may be no ASCII ("k" and the Kelvin sign).
        return bracket.negated || bracket.otherThanAscii || (bracket.members & letters()).any();
    }
    // Not negated: a member in either case. Negated: a name takes it unless it is a member as
    // written, since the reading that ignores case only has more members.
    if (bracket.negated) {
        return !bracket.members.test(byte);
    }
    return bracket.members.test(byte) || bracket.members.test(otherCase(byte));
}

std::optional<bool> GlobPattern::mayMatch(std::string_view name, std::size_t& work) const {
    const std::size_t n = name.size();
    if (n < minimumBytes_ || minimumBytes_ > nameLimit) {
        return false;
    }
    // The byte positions in the name that the elements so far can reach, between `low` and
    // `high`: a step costs the positions it looks at.
    constexpr std::size_t inPlace = 256;
    char fixed[2][inPlace + 1];
    std::vector<char> grown;
    char* reach = fixed[0];
    char* next = fixed[1];
    if (n > inPlace) {
        grown.assign(2 * (n + 1), 0);
        reach = grown.data();
        next = grown.data() + n + 1;
    }
    std::fill_n(reach, n + 1, 0);
    std::fill_n(next, n + 1, 0);
    reach[0] = 1;
    std::size_t low = 0;
    std::size_t high = 0;
    // In a name of ASCII bytes every element but "*" takes one byte, so after the last "*" the
    // rest of the pattern can only start where it ends the name.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    for (std::size_t index = 0; index < elements_.size(); ++index) {
        const Element& element = elements_[index];
        const std::size_t span = (element.kind == Element::Kind::star ? n : high) - low + 1;
        if (span > work) {
            return std::nullopt;
        }
        work -= span;
        if (element.kind == Element::Kind::star) {
            const std::size_t rest = elements_.size() - index - 1;
            if (ascii && index == lastStar_) {
                if (n < rest || n - rest < low) {
                    return false;
                }
                std::fill(reach + low, reach + high + 1, 0);
                low = n - rest;
                high = low;
                reach[low] = 1;
                continue;
            }
            std::fill(reach + low, reach + n + 1, 1);
            high = n;
            continue;
        }
        std::size_t nextLow = n + 1;
        std::size_t nextHigh = 0;
        auto take = [&](std::size_t at) {
            next[at] = 1;
            nextLow = std::min(nextLow, at);
            nextHigh = std::max(nextHigh, at);
        };
        for (std::size_t j = low; j <= high && j < n; ++j) {
            if (!reach[j]) {
                continue;
            }
            const auto byte = static_cast<unsigned char>(name[j]);
            const std::size_t length = byte < 0x80 ? 1 : characterLength(name, j);
            switch (element.kind) {
            case Element::Kind::literal:
                if (element.length == 1 && static_cast<unsigned char>(element.bytes[0]) < 0x80) {
                    const auto letter = static_cast<unsigned char>(element.bytes[0]);
                    if (byte == letter || otherCase(byte) == letter) {
                        take(j + 1);
                    } else if (byte >= 0x80 && otherCase(letter) != letter) {
                        // A letter whose other case is no ASCII ("k" and the Kelvin sign).
                        take(j + length);
                    }
                } else if (byte >= 0x80 || isAlpha(byte)) {
                    // Its other case, in a locale that knows it: another character, or an
                    // ASCII letter (the Kelvin sign's is "k").
                    take(j + length);
                    if (name.substr(j, element.length) == std::string_view(element.bytes, element.length)) {
                        take(j + element.length);
                    }
                }
                break;
            case Element::Kind::any:
                take(j + 1);
                take(j + length);
                break;
            case Element::Kind::bracket:
                if (bracketTakes(brackets_[element.bracket], byte)) {
                    take(j + 1);
                    take(j + length);
                }
                break;
            case Element::Kind::star:
                break;
            }
        }
        std::fill(reach + low, reach + high + 1, 0);
        if (nextLow > nextHigh) {
            return false;
        }
        std::swap(reach, next);
        low = nextLow;
        high = nextHigh;
    }
    return reach[n] != 0;
}

} // namespace korvanta::agent
