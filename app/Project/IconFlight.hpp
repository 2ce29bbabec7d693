#pragma once

#include <optional>
#include <string>

namespace korvanta::app {

// A cell thumbnail's frame as the grid recorded it, in the coordinates of the content column
// (the grid page and the detail view above it both fill it).
struct CellFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const CellFrame&) const = default;
};

// One animated move of an icon between its grid cell and the detail view.
struct IconFlight {
    enum class Way { open, home };

    std::string id; // fresh for every flight
    Way way = Way::open;
    std::string set;
    std::string slug;
    std::optional<CellFrame> cell;

    bool operator==(const IconFlight&) const = default;
};

} // namespace korvanta::app
