#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// One command line read the way bash and zsh read it, as far as the permission policy needs:
// line continuations joined, one simple command (no lists, pipes, substitutions, comments or
// redirections but "2>&1" and a final here-document with a quoted delimiter), split into words.
// Every construct where one of the shells could read the text otherwise than this reader makes
// the command not single.
class ShellCommand {
public:
    // One word after quote removal.
    struct Word {
        std::u32string text;
        // Per scalar of `text`: the shell may replace it (an unquoted glob, brace or tilde, an
        // unquoted "=" starting the word, a "$" outside single quotes with the name and braces
        // of the parameter it starts, or one of zsh's extended glob operators "^" and "#").
        std::vector<bool> expands;
        // Per scalar of `text`: it was quoted (in quotes or after a backslash), so that even
        // inside a glob's bracket it stands for itself.
        std::vector<bool> quoted;
        // An unquoted expansion: the shell may turn the word into several words, or none.
        bool splits = false;

        bool isLiteral() const;
        std::string utf8() const;
    };

    // The command joined and trimmed.
    std::u32string text;
    std::vector<Word> words;
    // The command ends with a here-document (its body is not part of `words`).
    bool hasHeredoc = false;

    // The text with every backslash-newline pair removed where both shells remove it before
    // reading anything else: outside single quotes and outside the body of a here-document.
    // Nothing when the text holds a "<<" that is no here-document with a quoted delimiter.
    static std::optional<std::u32string> joined(std::u32string_view raw);

    // Whether already joined text is one single command.
    static bool isSingle(std::u32string_view text);

    // For "<<" and a quoted delimiter at `at`: the position just past the here-document's
    // terminator line.
    static std::optional<std::size_t> heredocEnd(std::u32string_view scalars, std::size_t at);

    // The text joined and trimmed of white space at both ends, when it is one single command.
    static std::optional<std::u32string> singleText(std::string_view command);

    // The words of a command (joined, trimmed, single), "2>&1" and the here-document left out;
    // nothing when it is not one single command or a quote is left open.
    static std::optional<ShellCommand> parse(std::string_view command);
};

} // namespace korvanta::agent
