#pragma once

#include <string_view>

namespace korvanta {

// Numeric string comparison without a locale: runs of ASCII digits compare by their value, every
// other character by its code point, case-sensitive ("icon-9" < "icon-10").
class NumericOrder {
public:
    // Negative, zero or positive as a orders before, with or after b.
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

} // namespace korvanta
