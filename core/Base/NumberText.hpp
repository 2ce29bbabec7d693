#pragma once

#include <cstdint>
#include <string>

namespace korvanta {

// Locale-independent number texts for messages, files and protocol lines.
class NumberText {
public:
    // The shortest general form (what a printf "%g" in a message stands for): 5, 0.5, 2.25, 1e-05.
    static std::string general(double value);
    // Fixed notation with the given digits after the point.
    static std::string fixed(double value, int digits);
    static std::string integer(std::int64_t value) { return std::to_string(value); }
};

} // namespace korvanta
