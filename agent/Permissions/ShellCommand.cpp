#include "agent/Permissions/ShellCommand.hpp"

#include <algorithm>

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

bool isNameScalar(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

char32_t at(std::u32string_view s, std::size_t i) { return i < s.size() ? s[i] : U'\0'; }

// A "$" at `i` (outside single quotes): only a plain parameter passes, "$name" or "${name}",
// or a "$" that starts nothing. Everything else may run code in one of the shells: "$(" and
// "$((", ANSI-C "$'", "$[" arithmetic (bash and zsh expand "$(…)" inside it even between single
// quotes), zsh subscripts "$name[…]" (evaluated as arithmetic, also after special parameters and
// unset names), zsh flag forms "$+name", "$#name", "$=name", "$~name", "$^name", zsh modifiers
// "$name:…", "${" with anything but a plain name (zsh "${(e)…}", bash "${x:=…}", "${x@P}"). A
// name ends at the first ASCII scalar that cannot be part of it; zsh takes letters beyond ASCII
// into names, so such a scalar right after a name asks too.
bool dollarRefuses(std::u32string_view s, std::size_t i, bool insideDoubleQuotes) {
    if (i + 1 >= s.size()) {
        return false;
    }
    char32_t next = s[i + 1];
    if (isBlank(next) || (insideDoubleQuotes && next == U'"')) {
        return false;
    }
    if (next == U'{') {
        std::size_t j = i + 2;
        while (j < s.size() && isNameScalar(s[j])) {
            ++j;
        }
        return j == i + 2 || at(s, j) != U'}';
    }
    bool startsName = (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z') || next == U'_';
    if (!startsName) {
        return true;
    }
    std::size_t j = i + 1;
    while (j < s.size() && isNameScalar(s[j])) {
        ++j;
    }
    if (j >= s.size()) {
        return false;
    }
    return s[j] == U'[' || s[j] == U':' || s[j] >= 0x80;
}

std::u32string_view trimmedView(std::u32string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && TextRules::isWhiteSpace(text[start])) {
        ++start;
    }
    while (end > start && TextRules::isWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

} // namespace

bool ShellCommand::Word::isLiteral() const {
    return std::none_of(expands.begin(), expands.end(), [](bool b) { return b; });
}

std::string ShellCommand::Word::utf8() const { return TextRules::utf8(text); }

std::optional<std::u32string> ShellCommand::joined(std::u32string_view s) {
    // The same quote states as isSingle reads. Where the two could part (a construct that
    // isSingle refuses, such as "$'" or a comment), isSingle refuses at that point, before any
    // difference in the joining after it matters.
    enum class State { outside, single, dbl } state = State::outside;
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = s[i];
        if (state == State::single) {
            if (c == U'\'') {
                state = State::outside;
            }
            out += c;
            ++i;
            continue;
        }
        if (c == U'\\') {
            if (i + 1 < s.size() && s[i + 1] == U'\n') {
                i += 2;
                continue;
            }
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        if (state == State::dbl) {
            if (c == U'"') {
                state = State::outside;
            }
            out += c;
            ++i;
            continue;
        }
        if (c == U'"') {
            state = State::dbl;
        } else if (c == U'\'') {
            state = State::single;
        } else if (c == U'<' && at(s, i + 1) == U'<') {
            // A here-document's body is taken as it stands. Joining inside its operator line
            // would change where the body starts, so only a clean operator line passes.
            auto end = heredocEnd(s, i);
            if (!end) {
                return std::nullopt;
            }
            out.append(s.substr(i, *end - i));
            i = *end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

bool ShellCommand::isSingle(std::u32string_view s) {
    enum class State { outside, single, dbl } state = State::outside;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = s[i];
        if (state == State::single) {
            if (c == U'\'') {
                state = State::outside;
            }
            ++i;
            continue;
        }
        if (c == U'\\') {
            i += 2;
            continue;
        }
        if (state == State::dbl) {
            if (c == U'"') {
                state = State::outside;
            } else if (c == U'`') {
                return false;
            } else if (c == U'$' && dollarRefuses(s, i, true)) {
                return false;
            }
            ++i;
            continue;
        }
        switch (c) {
        case U'\n':
        case U'\r':
        case U'&':
        case U';':
        case U'`':
        case U'|':
        // Subshells, zsh glob qualifiers and "=(…)", bash extended globs.
        case U'(':
        case U')':
            return false;
        case U'"':
            state = State::dbl;
            break;
        case U'\'':
            state = State::single;
            break;
        case U'$':
            if (dollarRefuses(s, i, false)) {
                return false;
            }
            break;
        case U'#':
            // A comment would hide the rest of the line, quotes included, from the shell.
            if (i == 0 || isBlank(s[i - 1])) {
                return false;
            }
            break;
        case U'<': {
            auto end = heredocEnd(s, i);
            if (!end) {
                return false;
            }
            i = *end;
            continue;
        }
        case U'>': {
            bool twoBefore = i >= 1 && s[i - 1] == U'2' && (i < 2 || isBlank(s[i - 2]));
            bool andOneAfter = at(s, i + 1) == U'&' && at(s, i + 2) == U'1' && (i + 3 >= s.size() || isBlank(s[i + 3]));
            if (!twoBefore || !andOneAfter) {
                return false;
            }
            i += 3;
            continue;
        }
        default:
            break;
        }
        ++i;
    }
    return state == State::outside;
}

std::optional<std::size_t> ShellCommand::heredocEnd(std::u32string_view s, std::size_t position) {
    if (at(s, position) != U'<' || at(s, position + 1) != U'<' || position + 1 >= s.size()) {
        return std::nullopt;
    }
    std::size_t i = position + 2;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    if (i >= s.size()) {
        return std::nullopt;
    }
    char32_t quote = s[i];
    if (quote != U'\'' && quote != U'"') {
        return std::nullopt;
    }
    ++i;
    std::size_t delimiterStart = i;
    while (i < s.size() && s[i] != quote) {
        if (!isNameScalar(s[i])) {
            return std::nullopt;
        }
        ++i;
    }
    if (i >= s.size() || i == delimiterStart) {
        return std::nullopt;
    }
    std::u32string_view delimiter = s.substr(delimiterStart, i - delimiterStart);
    ++i;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    if (i >= s.size() || s[i] != U'\n') {
        return std::nullopt;
    }
    std::size_t lineStart = i + 1;
    while (lineStart <= s.size()) {
        std::size_t lineEnd = s.find(U'\n', lineStart);
        std::size_t end = lineEnd == std::u32string_view::npos ? s.size() : lineEnd;
        if (s.substr(lineStart, end - lineStart) == delimiter) {
            return end;
        }
        if (lineEnd == std::u32string_view::npos) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

std::optional<std::u32string> ShellCommand::singleText(std::string_view command) {
    auto text = joined(TextRules::scalars(command));
    if (!text) {
        return std::nullopt;
    }
    std::u32string trimmed(trimmedView(*text));
    if (!isSingle(trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<ShellCommand> ShellCommand::parse(std::string_view command) {
    auto text = singleText(command);
    if (!text) {
        return std::nullopt;
    }
    ShellCommand out;
    out.text = std::move(*text);
    const std::u32string_view s = out.text;
    Word word;
    bool inWord = false;
    auto add = [&](char32_t c, bool expands, bool quoted = true) {
        word.text += c;
        word.expands.push_back(expands);
        word.quoted.push_back(quoted);
    };
    // A parameter the scanner let through ("$name" or "${name}", the "$" at `i`): the "$" and
    // the name with its braces all marked as expanding, so that a word tells which name stood
    // there ("$H"OME" names H, not HOME).
    auto addParameter = [&](std::size_t& i) {
        add(U'$', true);
        ++i;
        if (at(s, i) == U'{') {
            while (i < s.size() && s[i] != U'}') {
                add(s[i++], true);
            }
            if (i < s.size()) {
                add(s[i++], true);
            }
            return;
        }
        while (i < s.size() && isNameScalar(s[i])) {
            add(s[i++], true);
        }
    };
    auto finish = [&] {
        if (inWord) {
            out.words.push_back(std::move(word));
            word = Word{};
            inWord = false;
        }
    };
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = s[i];
        if (isBlank(c)) {
            finish();
            ++i;
            continue;
        }
        if (c == U'<') {
            // isSingle let it through: the final here-document.
            finish();
            out.hasHeredoc = true;
            break;
        }
        if (c == U'>') {
            // isSingle let it through: the middle of a "2>&1" whose "2" started this word.
            word = Word{};
            inWord = false;
            i += 3;
            continue;
        }
        const bool startsWord = !inWord;
        inWord = true;
        if (c == U'"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char32_t d = s[i];
                if (d == U'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == U'\\' && i + 1 < s.size()) {
                    char32_t e = s[i + 1];
                    if (e == U'$' || e == U'`' || e == U'"' || e == U'\\') {
                        add(e, false);
                        i += 2;
                        continue;
                    }
                    add(U'\\', false);
                    ++i;
                    continue;
                }
                if (d == U'$') {
                    addParameter(i);
                    continue;
                }
                add(d, false);
                ++i;
            }
            if (!closed) {
                return std::nullopt;
            }
            continue;
        }
        if (c == U'\'') {
            auto end = s.find(U'\'', i + 1);
            if (end == std::u32string_view::npos) {
                return std::nullopt;
            }
            for (char32_t d : s.substr(i + 1, end - i - 1)) {
                add(d, false);
            }
            i = end + 1;
            continue;
        }
        if (c == U'\\') {
            if (i + 1 >= s.size()) {
                return std::nullopt;
            }
            add(s[i + 1], false);
            i += 2;
            continue;
        }
        bool expands = c == U'*' || c == U'?' || c == U'[' || c == U'{' || c == U'$' || c == U'~' ||
                       (c == U'=' && startsWord);
        if (expands) {
            word.splits = true;
        }
        if (c == U'$') {
            addParameter(i);
            continue;
        }
        // zsh's extended glob operators ("^x" for every name but x, "x#" for repeats), which a
        // setting in .zshenv turns on.
        const bool extendedGlob = c == U'^' || c == U'#';
        add(c, expands || extendedGlob, false);
        ++i;
    }
    finish();
    return out;
}

} // namespace korvanta::agent
