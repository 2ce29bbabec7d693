#include "agent/Conversation/CountText.hpp"

#include <charconv>

namespace korvanta::agent {

std::string CountText::decimal(std::int64_t number) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    return std::string(digits, result.ptr);
}

std::string CountText::phrase(std::int64_t count, std::string_view noun) {
    if (count == 1) {
        return "1 " + std::string(noun);
    }
    return decimal(count) + " " + std::string(noun) + "s";
}

} // namespace korvanta::agent
