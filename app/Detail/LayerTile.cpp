#include "app/Detail/LayerTile.hpp"

#include <algorithm>
#include <cmath>

#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

namespace {

double sizeOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

int LayerTile::pixels(double side, double scale) { return PipelineImageRequest::pixelsFor(side, scale); }

std::optional<BuildEntry::File> LayerTile::picture(const BuildEntry::Layer& layer, BuildAppearance appearance) {
    switch (appearance) {
    case BuildAppearance::standard:
        break;
    case BuildAppearance::dark:
        return layer.dark ? layer.dark : layer.image;
    case BuildAppearance::clear:
    case BuildAppearance::tinted:
        return layer.tinted ? layer.tinted : layer.image;
    }
    return layer.image;
}

Checkerboard Checkerboard::of(double width, double height) {
    Checkerboard board;
    board.columns = static_cast<int>(std::ceil(std::min(sizeOrZero(width), 1e5) / cell));
    board.rows = static_cast<int>(std::ceil(std::min(sizeOrZero(height), 1e5) / cell));
    // Cells whose row plus column is even: half of all, rounded up when both counts are odd.
    const long all = static_cast<long>(board.columns) * board.rows;
    board.lighter = static_cast<int>((all + 1) / 2);
    if (board.columns % 2 == 0 || board.rows % 2 == 0) {
        board.lighter = static_cast<int>(all / 2);
    }
    return board;
}

double LightboxCard::side(double width, double height) {
    const double w = std::isfinite(width) ? width : 0;
    const double h = std::isfinite(height) ? height : 0;
    return std::max(160.0, std::min({560.0, w - 160, h - 160}));
}

} // namespace korvanta::app
