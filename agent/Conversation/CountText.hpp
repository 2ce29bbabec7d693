#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta::agent {

// Numbers and counted nouns in the texts the conversation model builds, written the same way
// in every locale.
class CountText {
public:
    // The number in decimal, without grouping.
    static std::string decimal(std::int64_t number);
    // "1 " and the noun for one, else the number, a space, the noun and "s".
    static std::string phrase(std::int64_t count, std::string_view noun);
};

} // namespace korvanta::agent
