#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace korvanta::app {

// One icon dragged or pasted into a composer: its set id and slug.
struct IconDrag {
    std::string set;
    std::string slug;

    bool operator==(const IconDrag&) const = default;
};

} // namespace korvanta::app

template <>
struct std::hash<korvanta::app::IconDrag> {
    std::size_t operator()(const korvanta::app::IconDrag& drag) const noexcept {
        std::size_t seed = std::hash<std::string>{}(drag.set);
        return seed ^ (std::hash<std::string>{}(drag.slug) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
