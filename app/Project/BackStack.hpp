#pragma once

#include <cstddef>
#include <vector>

#include "app/Project/Route.hpp"

namespace korvanta::app {

// The pages a window can go back to, oldest first, at most `capacity` of them.
struct BackStack {
    static constexpr std::size_t capacity = 50;

    std::vector<Route> entries;

    // Appends the route unless it is already on top; drops the oldest beyond the capacity.
    void push(const Route& route);

    bool operator==(const BackStack&) const = default;
};

} // namespace korvanta::app
