/*
 * Bounds the history: a 51st route pushes out the first, while a route equal to one below the top
 * is still added.
 */
#include "app/Project/BackStack.hpp"

namespace korvanta::app {

void BackStack::push(const Route& route) {
    if (!entries.empty() && entries.back() == route) {
        return;
    }
    entries.push_back(route);
    if (entries.size() > capacity) {
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity));
    }
}

} // namespace korvanta::app
