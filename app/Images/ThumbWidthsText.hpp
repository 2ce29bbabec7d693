#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::app {

// The text of the thumbnail cache's `widths` file: one decimal width per line, each line ending
// in a line feed, newest first, at most 12 lines. The file lies in the project folder, so it is
// read leniently.
class ThumbWidthsText {
public:
    static constexpr std::size_t kept = 12;
    static constexpr int largest = 1254;

    // The widths of a file's text: lines split at line feeds, empty ones and those that are not
    // a whole decimal (optionally signed) skipped, values outside 1 to 1254 dropped; order and
    // repeats kept.
    static std::vector<int> parse(std::string_view text);
    // The file's text: each width and a line feed.
    static std::string text(const std::vector<int>& widths);
    // The list after noting `width`: it first, then the old ones without it, at most 12.
    static std::vector<int> noted(int width, const std::vector<int>& old);
};

} // namespace korvanta::app
