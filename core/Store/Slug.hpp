#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta {

// Icon slugs: 1 to 64 of a-z, 0-9 and "-", not starting with "-".
class Slug {
public:
    static constexpr std::size_t maxLength = 64;

    static bool isValid(std::string_view text);
    // Throws StoreError::invalidID naming `what` ("icon") when the text is not a slug.
    static void validate(std::string_view text, std::string_view what);
    // A slug made from a free title; may be empty.
    static std::string make(std::string_view title, std::size_t limit = maxLength);
};

} // namespace korvanta
