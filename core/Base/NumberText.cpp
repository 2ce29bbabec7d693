#include "core/Base/NumberText.hpp"

#include <charconv>

namespace korvanta {

std::string NumberText::general(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    return std::string(buffer, result.ptr);
}

std::string NumberText::fixed(double value, int digits) {
    // Room for the largest finite double written whole (309 digits) and its fraction.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (result.ec != std::errc()) {
        return general(value);
    }
    return std::string(buffer, result.ptr);
}

} // namespace korvanta
