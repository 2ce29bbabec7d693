/*
 * Strips a shell invocation off a command line and gives back the script word that was passed to
 * it. The text is decoded to code points, then an index moves left to right over the program, the
 * flag and the script, skipping blanks between them. A stage that finds another shape returns the
 * input as it came, so the result is the whole inner command or the original, not a partial one.
 * Quotes and escapes in the script are resolved, but nothing is expanded.
 */
#include "agent/Codex/CodexCommand.hpp"

#include <array>
#include <optional>

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

// A line feed is no blank here, so an unquoted one becomes part of the word.
bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

std::size_t skipBlanks(const std::u32string& text, std::size_t i) {
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return i;
}

std::size_t wordEnd(const std::u32string& text, std::size_t i) {
    while (i < text.size() && !isBlank(text[i])) {
        ++i;
    }
    return i;
}

bool isShell(std::u32string_view name) {
    static constexpr std::array<std::u32string_view, 7> shells = {U"sh", U"bash", U"zsh", U"dash",
                                                                   U"ksh", U"mksh", U"fish"};
    for (auto shell : shells) {
        if (name == shell) {
            return true;
        }
    }
    return false;
}

// Reads one shell word from `i`; `i` ends after the word. Nothing when the word cannot be read.
std::optional<std::u32string> readWord(const std::u32string& text, std::size_t& i) {
    if (i >= text.size()) {
        return std::nullopt;
    }
    std::u32string word;
    while (i < text.size() && !isBlank(text[i])) {
        char32_t c = text[i];
        if (c == U'\\') {
            if (i + 1 >= text.size()) {
                return std::nullopt;
            }
            // Backslash plus line feed is a line continuation and adds nothing to the word.
            if (text[i + 1] != U'\n') {
                word += text[i + 1];
            }
            i += 2;
        } else if (c == U'\'') {
            // Nothing is escaped inside single quotes, so a quote is written by leaving them:
            // 'it'\''s' is read in three pieces and gives it's.
            std::size_t close = text.find(U'\'', i + 1);
            if (close == std::u32string::npos) {
                return std::nullopt;
            }
            word.append(text, i + 1, close - i - 1);
            i = close + 1;
        } else if (c == U'"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char32_t d = text[i];
                if (d == U'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == U'\\' && i + 1 < text.size()) {
                    char32_t next = text[i + 1];
                    // Inside double quotes the backslash is dropped before these four characters;
                    // before others, line feed aside, it stays in the word.
                    if (next == U'$' || next == U'`' || next == U'"' || next == U'\\') {
                        word += next;
                    } else if (next != U'\n') {
                        word += d;
                        word += next;
                    }
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed) {
                return std::nullopt;
            }
        } else {
            word += c;
            ++i;
        }
    }
    return word;
}

} // namespace

std::string CodexCommand::unwrap(std::string_view command) {
    const std::string unchanged(command);
    const std::u32string text = TextRules::scalars(command);

    std::size_t start = skipBlanks(text, 0);
    std::size_t end = wordEnd(text, start);
    std::u32string_view program(text.data() + start, end - start);

    // The last non-empty piece of the program word split at "/".
    std::u32string_view name;
    // Walks back from the end so that trailing slashes are passed over: for "/bin/zsh/" the first
    // round finds an empty piece, the second finds "zsh".
    std::size_t pieceEnd = program.size();
    while (pieceEnd > 0) {
        std::size_t slash = program.rfind(U'/', pieceEnd - 1);
        std::size_t pieceStart = slash == std::u32string_view::npos ? 0 : slash + 1;
        if (pieceStart < pieceEnd) {
            name = program.substr(pieceStart, pieceEnd - pieceStart);
            break;
        }
        if (slash == std::u32string_view::npos) {
            break;
        }
        pieceEnd = slash;
    }
    if (name.empty() || !isShell(name)) {
        return unchanged;
    }
    // wordEnd ignores quoting, so a program word with quotes, escapes or expansions may not be the
    // path the shell would run.
    if (program.find_first_of(U"'\"\\$`") != std::u32string_view::npos) {
        return unchanged;
    }

    std::size_t flagStart = skipBlanks(text, end);
    std::size_t flagEnd = wordEnd(text, flagStart);
    std::u32string_view flag(text.data() + flagStart, flagEnd - flagStart);
    if (flag != U"-c" && flag != U"-lc") {
        return unchanged;
    }

    std::size_t i = skipBlanks(text, flagEnd);
    std::optional<std::u32string> word = readWord(text, i);
    if (!word) {
        return unchanged;
    }
    // Words after the script would be its positional arguments and would be lost, so they keep the
    // wrapper in place.
    if (skipBlanks(text, i) != text.size()) {
        return unchanged;
    }
    if (word->empty()) {
        return unchanged;
    }
    return TextRules::utf8(*word);
}

} // namespace korvanta::agent
