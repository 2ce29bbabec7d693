#pragma once

#include <cstddef>
#include <optional>

namespace korvanta::app {

// Where a keyboard move lands in a grid of `count` icons, laid out in `columns` columns after
// `ghosts` placeholder cells. Positions are indexes into the icon list; nothing means no move.
class GridMoves {
public:
    // Left (negative) or right (positive), stopping at either end; with no current icon the first.
    static std::optional<std::size_t> horizontal(std::size_t count, std::optional<std::size_t> current, long step);
    // Up (negative) or down (positive) by rows; a move into a placeholder cell lands on the first
    // icon, one past the end of a shorter last row on the last; no move beyond the first or last row.
    static std::optional<std::size_t> vertical(std::size_t count, std::optional<std::size_t> current, long columns,
                                               std::size_t ghosts, long rows);
};

} // namespace korvanta::app
