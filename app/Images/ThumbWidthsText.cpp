/*
 * Converts between the widths file's text and a list of numbers, and puts a newly used width at
 * the list's front.
 */
#include "app/Images/ThumbWidthsText.hpp"

#include <charconv>

namespace korvanta::app {

std::vector<int> ThumbWidthsText::parse(std::string_view text) {
    std::vector<int> widths;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a line feed `end` is npos and `substr` takes the rest, so an unfinished last
        // line still counts.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        std::string_view digits = line;
        // `from_chars` accepts a minus but no plus, so the plus is removed here; "+-5" must not
        // then pass as -5.
        if (digits.front() == '+') {
            digits.remove_prefix(1);
            if (!digits.empty() && digits.front() == '-') {
                continue;
            }
        }
        long long value = 0;
        auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Skips "12px", where parsing stops early, a lone "+" and numbers too large for long long.
        if (error != std::errc() || stop != digits.data() + digits.size()) {
            continue;
        }
        if (value >= 1 && value <= largest) {
            widths.push_back(static_cast<int>(value));
        }
    }
    return widths;
}

std::string ThumbWidthsText::text(const std::vector<int>& widths) {
    std::string text;
    for (int width : widths) {
        text += std::to_string(width) + "\n";
    }
    return text;
}

std::vector<int> ThumbWidthsText::noted(int width, const std::vector<int>& old) {
    std::vector<int> widths{width};
    for (int value : old) {
        if (value != width) {
            widths.push_back(value);
        }
    }
    // Noting a 13th width drops the oldest; noting 256 over 128, 256, 512 gives 256, 128, 512.
    if (widths.size() > kept) {
        widths.resize(kept);
    }
    return widths;
}

} // namespace korvanta::app
