#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta {

// File names and variant names of a render's images.
class ImageNames {
public:
    // "image.<ext>" for the only image of a render of one, else "image-<index+1>.<ext>";
    // an empty extension means "png".
    static std::string output(std::int64_t index, std::int64_t count, std::string_view ext);
    // The base unchanged for a render of one, else "<base>-<index+1>".
    static std::string variantSlug(std::string_view base, std::int64_t index, std::int64_t count);
    // The base unchanged for a render of one, else "<base> <index+1>".
    static std::string variantTitle(std::string_view base, std::int64_t index, std::int64_t count);
};

} // namespace korvanta
