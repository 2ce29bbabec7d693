#pragma once

#include <string>

namespace korvanta {

// An icon addressed by its set id and slug, as the batch operations of the store take it.
struct IconPair {
    std::string set;
    std::string slug;

    friend bool operator==(const IconPair&, const IconPair&) = default;
};

} // namespace korvanta
