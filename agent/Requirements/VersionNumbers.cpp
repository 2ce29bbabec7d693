/*
 * Cuts text into words or pieces and reads whole numbers; the pieces are views into the caller's
 * text, which must outlive them.
 */
#include "agent/Requirements/VersionNumbers.hpp"

#include <charconv>
#include <limits>

namespace korvanta::agent {

namespace {

// A fixed ASCII set, so the result does not depend on the locale as `std::isspace` would.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

std::vector<std::string_view> VersionNumbers::words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t index = 0;
    while (index < text.size()) {
        while (index < text.size() && isSpace(text[index])) {
            ++index;
        }
        std::size_t start = index;
        while (index < text.size() && !isSpace(text[index])) {
            ++index;
        }
        // White space at the end of the text leaves `start` equal to `index`, and no empty word is
        // added.
        if (index > start) {
            words.push_back(text.substr(start, index - start));
        }
    }
    return words;
}

std::vector<std::string_view> VersionNumbers::split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    while (true) {
        std::size_t at = text.find(separator);
        std::string_view piece = text.substr(0, at);
        if (keepEmpty || !piece.empty()) {
            pieces.push_back(piece);
        }
        // The loop has to end before the next step, as `npos + 1` wraps to 0 and nothing would be
        // removed. "1..2" cut at "." gives "1", "", "2", or just "1", "2" when empty pieces are
        // dropped.
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return pieces;
}

std::optional<int> VersionNumbers::integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // `from_chars` takes a "-" of its own, so this digit test is what refuses "+-5" and "--5".
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    // The wider type lets the lowest int through: "-2147483648" is read as 2147483648, negated,
    // and then fits.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace korvanta::agent
