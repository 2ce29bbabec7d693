#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// Set ids: "set-" and at least three ASCII digits.
class SetID {
public:
    static std::string make(std::int64_t number);
    static std::optional<std::int64_t> number(std::string_view id);
    static bool isValid(std::string_view id) { return number(id).has_value(); }
    // The comes-before predicate of the newest-first order of set ids.
    static bool newestFirst(std::string_view a, std::string_view b);
};

} // namespace korvanta
