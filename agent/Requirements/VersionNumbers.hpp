#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The small text rules the agents' version outputs are read with.
class VersionNumbers {
public:
    // The words between runs of white space (newlines included).
    static std::vector<std::string_view> words(std::string_view text);
    // The pieces between separators; empty pieces kept or dropped.
    static std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty);
    // A decimal integer with at most one leading "+" or "-" that fits an int; nothing otherwise.
    static std::optional<int> integer(std::string_view text);
};

} // namespace korvanta::agent
