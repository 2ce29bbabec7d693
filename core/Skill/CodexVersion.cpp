/*
 * Reads a version out of program output, compares it with the minimum and picks an update command
 * from an install path. Parsing goes word by word: each word is cut at its hyphens and split at
 * its dots, and the first one that yields two or more integers wins. All functions are stateless,
 * and input that does not fit gives an empty optional instead of an exception.
 */
#include "core/Skill/CodexVersion.hpp"

#include <algorithm>
#include <charconv>

namespace korvanta {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal integer with at most one leading sign, as the agents' own version readers take it.
std::optional<int> number(std::string_view text) {
    bool negative = false;
    // The sign is removed here because from_chars does not accept a plus. A second sign then fails
    // the digit test, as does an empty text.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int ends here, so the whole word is rejected.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::vector<int>> numbers(std::string_view word) {
    // The first non-empty piece between hyphens; a word of hyphens only is taken whole.
    std::string_view piece = word;
    // "0.166.0-alpha.2" is cut to "0.166.0", while "codex-cli" is cut to "codex" and then fails as
    // a number.
    std::size_t start = word.find_first_not_of('-');
    if (start != std::string_view::npos) {
        piece = word.substr(start);
        piece = piece.substr(0, piece.find('-'));
    }
    word = piece;
    std::vector<int> parts;
    while (true) {
        std::size_t dot = word.find('.');
        // Without a dot, substr takes the rest of the word. An empty part, as in "1..2" or "1.",
        // rejects the word.
        auto part = number(word.substr(0, dot));
        if (!part) {
            return std::nullopt;
        }
        parts.push_back(*part);
        if (dot == std::string_view::npos) {
            break;
        }
        word.remove_prefix(dot + 1);
    }
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return parts;
}

} // namespace

std::optional<std::vector<int>> CodexVersion::parse(std::string_view output) {
    std::size_t index = 0;
    while (index < output.size()) {
        while (index < output.size() && isSpace(output[index])) {
            ++index;
        }
        std::size_t start = index;
        while (index < output.size() && !isSpace(output[index])) {
            ++index;
        }
        if (index > start) {
            if (auto version = numbers(output.substr(start, index - start))) {
                return version;
            }
        }
    }
    return std::nullopt;
}

bool CodexVersion::isSupported(const std::vector<int>& version) {
    std::vector<int> padded = version;
    while (padded.size() < 3) {
        padded.push_back(0);
    }
    // The first differing number decides: 0.165.9 is too old, 1.0.0 is supported, and 0.166
    // becomes 0.166.0, which equals the minimum and passes.
    return !std::lexicographical_compare(padded.begin(), padded.end(), std::begin(minimum), std::end(minimum));
}

std::string CodexVersion::text(const std::vector<int>& version) {
    std::string result;
    for (std::size_t index = 0; index < version.size(); ++index) {
        if (index > 0) {
            result += '.';
        }
        result += std::to_string(version[index]);
    }
    return result;
}

std::optional<std::string> CodexVersion::updateCommand(std::string_view resolved) {
    // Tested first, so a node_modules folder that lies inside a Homebrew Cellar gets the npm
    // command.
    if (resolved.find("/node_modules/") != std::string_view::npos) {
        return "npm install -g @openai/codex@latest";
    }
    if (resolved.find("/Caskroom/") != std::string_view::npos) {
        return "brew upgrade --cask codex";
    }
    if (resolved.find("/Cellar/") != std::string_view::npos) {
        return "brew upgrade codex";
    }
    return std::nullopt;
}

} // namespace korvanta
