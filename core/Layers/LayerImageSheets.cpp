// Contact sheets of LayerImage: thumbnail grids, grid overlays, pixel zooms, outline boxes and
// crop sheets, drawn on a Canvas for the coding agent to look at.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/Layers/Canvas.hpp"
#include "core/Layers/GridLayout.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta {

namespace {

// Lays pictures out on a grey canvas with labels, so that several can be compared in one image.
// The sheet methods compute their size in 64-bit integers, pass it through canvasFor, draw
// pictures first and lines or labels over them where they overlap, and take the result from
// finish. Where several items share one box, the first item sets the coordinate system and the
// others are resized to it. outlineBoxes draws nothing: it finds the places along a mask's edge
// that are worth cropping, as boxes of the kind cropSheets takes.
const Canvas::Colour white{1, 1, 1, 1};
const Canvas::Colour yellow{1, 1, 0, 1};
const Canvas::Colour cyan{0, 1, 1, 1};

// A canvas of a size computed from outside values, refused before anything is allocated when a
// side is below 1 or the sheet would be too large.
std::unique_ptr<Canvas> canvasFor(std::int64_t width, std::int64_t height, int grey) {
    // The order matters: the product is formed only once both sides are known to be within
    // maxPixels, which keeps the multiplication and the later casts to int in range.
    if (width < 1 || height < 1 || width > Canvas::maxPixels || height > Canvas::maxPixels ||
        width * height > Canvas::maxPixels) {
        throw LayerImage::Failure("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " sheet");
    }
    return std::make_unique<Canvas>(static_cast<int>(width), static_cast<int>(height), grey);
}

std::int64_t nearest(double v) { return static_cast<std::int64_t>(std::llround(v)); }

void requireAtLeastOne(const char* what, std::int64_t value) {
    if (value < 1) {
        throw LayerImage::Failure(std::string(what) + " must be at least 1, not " + std::to_string(value));
    }
}

void requireArea(const LayerBox& box) {
    if (box.width() < 1 || box.height() < 1) {
        throw LayerImage::Failure("the box " + box.description() + " is empty");
    }
}

} // namespace

// The longest row sets the number of columns, and shorter rows leave grey cells at their end. With
// no rows at all the result is a single grey cell rather than a failure.
LayerImage LayerImage::sheet(const std::vector<std::vector<Item>>& rows, int cell) {
    requireAtLeastOne("a sheet cell", cell);
    std::size_t columns = 1;
    for (const auto& row : rows) {
        columns = std::max(columns, row.size());
    }
    std::size_t rowCount = std::max<std::size_t>(rows.size(), 1);
    auto canvas = canvasFor(static_cast<std::int64_t>(cell) * static_cast<std::int64_t>(columns),
                            static_cast<std::int64_t>(cell) * static_cast<std::int64_t>(rowCount), 128);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            const LayerImage& image = rows[i][j].second;
            const double left = static_cast<double>(j) * cell;
            const double top = static_cast<double>(i) * cell;
            // Fits the longer side to the cell, enlarging small pictures too. With a cell of 200,
            // a 400x100 picture gets scale 0.5 and is drawn 200x50, starting 75 pixels below the
            // top of its cell.
            const double scale = static_cast<double>(cell) / std::max(image.width(), image.height());
            const double w = image.width() * scale;
            const double h = image.height() * scale;
            canvas->draw(image, {(cell - w) / 2.0 + left, (cell - h) / 2.0 + top, w, h}, Canvas::Quality::high);
            canvas->label(rows[i][j].first, left, top, Canvas::LabelStyle::regular, white, cell);
        }
    }
    return canvas->finish();
}

// Keeps the proportions, with the longer side equal to the cell. A side that would round to
// nothing stays at one pixel: 1000x3 in a cell of 100 gives 100x1.
LayerImage LayerImage::thumbnail(int cell) const {
    requireAtLeastOne("a sheet cell", cell);
    const double scale = static_cast<double>(cell) / std::max(width_, height_);
    const auto side = [&](int length) {
        return static_cast<int>(std::max<std::int64_t>(nearest(static_cast<double>(length) * scale), 1));
    };
    return resized(side(width_), side(height_));
}

// GridLayout decides the canvas size and the places of lines and labels; this method only paints
// them. The order is picture, lines, labels, so that no line runs through a label.
LayerImage LayerImage::gridOverlay(int step, int labelEvery, const std::optional<LayerBox>& box) const {
    requireAtLeastOne("a grid step", step);
    requireAtLeastOne("a grid label spacing", labelEvery);
    // The label sizes come from the canvas's font; a first canvas of one pixel measures them.
    Canvas measuring(1, 1, 0);
    const GridLayout layout = GridLayout::make(width_, height_, box, step, labelEvery, [&](const std::string& text) {
        return measuring.labelSize(text, Canvas::LabelStyle::regular);
    });
    // The layout was given the full size together with the box, whereas the picture drawn is the
    // cropped part alone, stretched over the whole canvas.
    const LayerImage picture = box ? cropped(*box) : *this;
    auto canvas = canvasFor(layout.width, layout.height, 90);
    const double width = canvas->width();
    const double height = canvas->height();
    canvas->draw(picture, {0, 0, width, height}, Canvas::Quality::high);
    for (const GridLayout::Line& line : layout.verticals) {
        const auto X = static_cast<double>(line.at);
        // A dark line right beside the bright one keeps the grid visible on light and dark
        // pictures alike. Major lines are yellow and stronger.
        canvas->fill({X + 1, 0, 1, height}, {0, 0, 0, line.major ? 0.45 : 0.25});
        canvas->fill({X, 0, 1, height}, line.major ? Canvas::Colour{1, 1, 0, 0.8} : Canvas::Colour{1, 1, 1, 0.32});
    }
    for (const GridLayout::Line& line : layout.horizontals) {
        const auto Y = static_cast<double>(line.at);
        canvas->fill({0, Y + 1, width, 1}, {0, 0, 0, line.major ? 0.45 : 0.25});
        canvas->fill({0, Y, width, 1}, line.major ? Canvas::Colour{1, 1, 0, 0.8} : Canvas::Colour{1, 1, 1, 0.32});
    }
    for (const GridLayout::Label& label : layout.labels) {
        canvas->label(label.text, label.box.x, label.box.y, Canvas::LabelStyle::regular, label.vertical ? yellow : cyan,
                      label.box.width);
    }
    return canvas->finish();
}

// Shows the same box of every item side by side, enlarged by one whole factor so that source
// pixels stay equal in size. The box is in pixels of the first item.
LayerImage LayerImage::zoom(const std::vector<Item>& items, const LayerBox& box, int minSide) {
    if (items.empty()) {
        throw Failure("a zoom needs an image");
    }
    requireArea(box);
    const std::int64_t bw = box.width();
    const std::int64_t bh = box.height();
    const std::int64_t longer = std::max(bw, bh);
    // Rounds up, so the longer side of the box reaches at least minSide: 300 for a side of 70
    // gives 369 / 70 = 5, a panel side of 350. The lower bound of 1 prevents shrinking when
    // minSide is zero or negative.
    const std::int64_t factor = std::max<std::int64_t>((static_cast<std::int64_t>(minSide) + longer - 1) / longer, 1);
    const std::int64_t panel = bw * factor;
    const auto n = static_cast<std::int64_t>(items.size());
    // Panels lie 8 pixels apart; the last one has no gap after it, hence the subtraction.
    auto canvas = canvasFor(n * (panel + 8) - 8, bh * factor, 128);
    const LayerImage& first = items.front().second;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayerImage& given = items[i].second;
        LayerImage crop = (given.width() == first.width() && given.height() == first.height())
                              ? given.cropped(box)
                              : given.resized(first.width(), first.height()).cropped(box);
        const double left = static_cast<double>(static_cast<std::int64_t>(i) * (panel + 8));
        // The box may begin left of or above the picture. With x0 = -3 and a factor of 4 the crop
        // is drawn 12 pixels into the panel, so it keeps its true position within the box.
        canvas->draw(crop,
                     {left + static_cast<double>((std::max<std::int64_t>(box.x0, 0) - box.x0) * factor),
                      static_cast<double>((std::max<std::int64_t>(box.y0, 0) - box.y0) * factor),
                      static_cast<double>(crop.width() * factor), static_cast<double>(crop.height() * factor)},
                     Canvas::Quality::none);
        canvas->label(items[i].first, left, 0, Canvas::LabelStyle::regular, white, static_cast<double>(panel));
    }
    return canvas->finish();
}

// Collects the mask pixels that touch the outside, counts them per cell of a coarse grid and
// returns a widened box for each cell with enough of them. Hidden pixels give no points themselves
// but still count as filled neighbours, so the edge of a hidden area does not pass for an outline.
std::vector<LayerBox> LayerImage::outlineBoxes(const Mask& mask, const Mask& hidden, int side, int cell, int margin) {
    requireAtLeastOne("an outline cell", cell);
    // Both masks must be square and row by row. The side is tested before the cast, since a
    // negative value would turn into a huge unsigned one.
    const std::size_t count = side < 1 ? 0 : static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    if (side < 1 || mask.size() != count || hidden.size() != count) {
        throw Failure("the masks are not " + std::to_string(side) + "x" + std::to_string(side));
    }
    auto in = [&](int x, int y) { return mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)] != 0; };
    std::vector<std::pair<int, int>> points;
    int minX = side, minY = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x);
            if (!mask[i] || hidden[i]) {
                continue;
            }
            bool border = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            // The border test has to come first: it stops the evaluation before a neighbour
            // outside the mask is read.
            if (border || !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1)) {
                points.emplace_back(x, y);
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
        }
    }
    if (points.empty()) {
        return {};
    }
    // The grid starts at the smallest x and y among the points, not at 0. Rounding up gives every
    // possible x its own column, which keeps the keys unique: side 100, minX 10 and cell 32 give 3
    // columns.
    const std::int64_t columns = (side - minX + cell - 1) / cell;
    // The map is ordered by key, so the boxes come out row by row and from left to right.
    std::map<std::int64_t, int> counts;
    for (const auto& [x, y] : points) {
        // With 3 columns, minX 10, minY 5 and cell 32, the point (80, 50) falls in row 1, column
        // 2, which is key 5. Below, 5 % 3 and 5 / 3 lead back to the cell corner (74, 37).
        ++counts[static_cast<std::int64_t>((y - minY) / cell) * columns + (x - minX) / cell];
    }
    std::vector<LayerBox> boxes;
    for (const auto& [key, number] : counts) {
        // A cell needs at least 8 outline pixels; fewer are dropped as too little to look at.
        if (number <= 7) {
            continue;
        }
        const std::int64_t cx = minX + (key % columns) * cell;
        const std::int64_t cy = minY + (key / columns) * cell;
        boxes.push_back(LayerBox{static_cast<int>(std::max<std::int64_t>(cx - margin, 0)),
                                 static_cast<int>(std::max<std::int64_t>(cy - margin, 0)),
                                 static_cast<int>(std::min<std::int64_t>(cx + cell + margin, side)),
                                 static_cast<int>(std::min<std::int64_t>(cy + cell + margin, side))});
    }
    return boxes;
}

// Spreads the boxes over pages of columns x rows cells. A cell shows one box cut from every item,
// side by side and unscaled, under a line with the box's coordinates and the item names.
std::vector<LayerImage> LayerImage::cropSheets(const std::vector<Item>& items, const std::vector<LayerBox>& boxes,
                                               int columns, int rows) {
    if (items.empty() || boxes.empty()) {
        return {};
    }
    requireAtLeastOne("a crop sheet's column count", columns);
    requireAtLeastOne("a crop sheet's row count", rows);
    std::int64_t side = 0;
    for (const LayerBox& box : boxes) {
        requireArea(box);
        // The longest side of any box sizes all cells, so different boxes still line up in a
        // regular grid.
        side = std::max({side, box.width(), box.height()});
    }
    const LayerImage& first = items.front().second;
    std::vector<LayerImage> images;
    std::string names;
    for (std::size_t j = 0; j < items.size(); ++j) {
        const LayerImage& given = items[j].second;
        // Resized once here, before the pages, since the same pictures are cropped again for every
        // box.
        images.push_back(given.width() == first.width() && given.height() == first.height()
                             ? given
                             : given.resized(first.width(), first.height()));
        names += (j == 0 ? "" : " | ") + items[j].first;
    }
    const auto n = static_cast<std::int64_t>(items.size());
    // A crop takes side + 4, and the extra 8 makes the gap between cells 12, the amount taken off
    // the page's edge. Side 100 with two items gives cells of 216; two columns make 420, exactly
    // where the last crop ends. In height, 32 is 20 for the label and 12 for the gap.
    const std::int64_t cellWidth = (side + 4) * n + 8;
    const std::int64_t cellHeight = side + 32;
    const std::size_t page = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::vector<LayerImage> pages;
    for (std::size_t start = 0; start < boxes.size(); start += page) {
        // The last page shrinks to what it holds: 8 boxes at 3 columns and 2 rows fill one page
        // with 6, and the second is 2 cells wide and one line high.
        const std::size_t k = std::min(page, boxes.size() - start);
        const auto used = static_cast<std::int64_t>(std::min<std::size_t>(k, static_cast<std::size_t>(columns)));
        const auto lines = static_cast<std::int64_t>((k + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
        auto canvas = canvasFor(used * cellWidth - 12, lines * cellHeight - 12, 128);
        for (std::size_t w = 0; w < k; ++w) {
            const LayerBox& box = boxes[start + w];
            const double cellX = static_cast<double>(static_cast<std::int64_t>(w % static_cast<std::size_t>(columns)) * cellWidth);
            const double cellY = static_cast<double>(static_cast<std::int64_t>(w / static_cast<std::size_t>(columns)) * cellHeight);
            const std::string text = std::to_string(box.x0) + "," + std::to_string(box.y0) + "," + std::to_string(box.x1) +
                                     "," + std::to_string(box.y1) + "  " + names;
            canvas->label(text, cellX, cellY, Canvas::LabelStyle::small, white, static_cast<double>(cellWidth - 12));
            for (std::size_t j = 0; j < images.size(); ++j) {
                LayerImage crop = images[j].cropped(box);
                canvas->draw(crop,
                             {cellX + static_cast<double>(static_cast<std::int64_t>(j) * (side + 4) + (std::max<std::int64_t>(box.x0, 0) - box.x0)),
                              cellY + 20.0, static_cast<double>(crop.width()), static_cast<double>(crop.height())},
                             Canvas::Quality::none);
            }
        }
        pages.push_back(canvas->finish());
    }
    return pages;
}

} // namespace korvanta
