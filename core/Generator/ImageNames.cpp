#include "core/Generator/ImageNames.hpp"

namespace korvanta {

std::string ImageNames::output(std::int64_t index, std::int64_t count, std::string_view ext) {
    std::string extension = ext.empty() ? "png" : std::string(ext);
    if (count == 1 && index == 0) {
        return "image." + extension;
    }
    return "image-" + std::to_string(index + 1) + "." + extension;
}

std::string ImageNames::variantSlug(std::string_view base, std::int64_t index, std::int64_t count) {
    return count == 1 ? std::string(base) : std::string(base) + "-" + std::to_string(index + 1);
}

std::string ImageNames::variantTitle(std::string_view base, std::int64_t index, std::int64_t count) {
    return count == 1 ? std::string(base) : std::string(base) + " " + std::to_string(index + 1);
}

} // namespace korvanta
