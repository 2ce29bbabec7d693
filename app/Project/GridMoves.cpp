#include "app/Project/GridMoves.hpp"

#include <algorithm>

namespace korvanta::app {

std::optional<std::size_t> GridMoves::horizontal(std::size_t count, std::optional<std::size_t> current, long step) {
    if (count == 0) {
        return std::nullopt;
    }
    if (!current || *current >= count) {
        return 0;
    }
    long target = static_cast<long>(*current) + step;
    return static_cast<std::size_t>(std::clamp(target, 0L, static_cast<long>(count) - 1));
}

std::optional<std::size_t> GridMoves::vertical(std::size_t count, std::optional<std::size_t> current, long columns,
                                               std::size_t ghosts, long rows) {
    if (count == 0) {
        return std::nullopt;
    }
    if (!current || *current >= count) {
        return 0;
    }
    long c = columns < 2 ? 1 : columns;
    long g = static_cast<long>(ghosts);
    long p = static_cast<long>(*current) + g;
    long row = p / c + rows;
    long lastRow = (static_cast<long>(count) + g - 1) / c;
    if (row < 0 || row > lastRow) {
        return std::nullopt;
    }
    long cell = row * c + p % c;
    return static_cast<std::size_t>(std::clamp(cell - g, 0L, static_cast<long>(count) - 1));
}

} // namespace korvanta::app
