#pragma once

#include <string>

namespace korvanta::app {

// One icon dragged or pasted into a composer: its set id and slug.
struct IconDrag {
    std::string set;
    std::string slug;

    bool operator==(const IconDrag&) const = default;
};

} // namespace korvanta::app
