#include "agent/Permissions/HomeVariable.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

bool isNameScalar(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

// Unquoted, bash splits the value at blanks and matches it as a pattern; zsh does neither.
bool isSafe(std::string_view home) {
    return !home.empty() && home.front() == '/' && home.find_first_of(" \t\n*?[\\") == std::string_view::npos;
}

// The length of the parameter "$HOME" or "${HOME}" whose "$" is at `i`, or 0 for another one.
std::size_t homeAt(const ShellCommand::Word& word, std::size_t i) {
    static constexpr std::u32string_view name = U"HOME";
    const std::u32string& text = word.text;
    auto expandsAt = [&](std::size_t k) { return k < text.size() && word.expands[k]; };
    if (expandsAt(i + 1) && text[i + 1] == U'{') {
        std::size_t end = i + 2;
        while (expandsAt(end) && text[end] != U'}') {
            ++end;
        }
        if (!expandsAt(end) || std::u32string_view(text).substr(i + 2, end - i - 2) != name) {
            return 0;
        }
        return end + 1 - i;
    }
    std::size_t end = i + 1;
    while (expandsAt(end) && isNameScalar(text[end])) {
        ++end;
    }
    return std::u32string_view(text).substr(i + 1, end - i - 1) == name ? end - i : 0;
}

} // namespace

void HomeVariable::expand(ShellCommand::Word& word, std::string_view home) {
    if (word.text.empty() || (word.expands.front() && word.text.front() == U'~')) {
        return;
    }
    std::size_t first = 0;
    while (first < word.text.size() && !(word.expands[first] && word.text[first] == U'$' && homeAt(word, first) > 0)) {
        ++first;
    }
    if (first == word.text.size() || !isSafe(home)) {
        return;
    }
    const std::u32string folder = TextRules::scalars(home);
    ShellCommand::Word out;
    out.splits = word.splits;
    out.text.assign(word.text, 0, first);
    out.expands.assign(word.expands.begin(), word.expands.begin() + static_cast<std::ptrdiff_t>(first));
    // The quoting of each scalar, where the word carries it: the folder's own text stands for
    // itself (its name holds nothing a shell would match).
    const bool hasQuoting = word.quoted.size() == word.text.size();
    if (hasQuoting) {
        out.quoted.assign(word.quoted.begin(), word.quoted.begin() + static_cast<std::ptrdiff_t>(first));
    }
    for (std::size_t i = first; i < word.text.size();) {
        if (word.expands[i] && word.text[i] == U'$') {
            if (std::size_t length = homeAt(word, i); length > 0) {
                out.text += folder;
                out.expands.insert(out.expands.end(), folder.size(), false);
                if (hasQuoting) {
                    out.quoted.insert(out.quoted.end(), folder.size(), true);
                }
                i += length;
                continue;
            }
        }
        out.text += word.text[i];
        out.expands.push_back(word.expands[i]);
        if (hasQuoting) {
            out.quoted.push_back(word.quoted[i]);
        }
        ++i;
    }
    word = std::move(out);
}

} // namespace korvanta::agent
