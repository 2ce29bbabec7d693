#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>

namespace korvanta::app {

// Where the library grid places its cells, worked out by the performance drive from the project's
// column count and the width of the grid's scroll view alone (it never asks the grid's items):
// square cells of width / columns from the content's top-left corner, row by row, the thumbnail
// placed by the grid's own cell rule. Positions count icons from the first cell. `top` is how far
// the content is scrolled (the view's origin y less the content's first row).
struct PerfGeometry {
    double width = 0;
    long columns = 1;
    bool names = true;

    double cell() const;
    double rowTop(long position) const;
    // The scroll that shows the position's row whole in a view of `height` points scrolled to
    // `top`: the row's top; none when the row is whole in view already.
    std::optional<double> rowScroll(long position, double top, double height) const;
    // The thumbnail's square as offsets from the view's top-left corner, y down.
    QRectF thumbFrame(long position, double top) const;
    // The cell's centre, in the content's coordinates.
    QPointF cellCenter(long position) const;

    // The scroll range of a view: from its first row to where its last content shows at the
    // bottom (never above the first).
    struct Range {
        double top = 0;
        double bottom = 0;
    };
    static Range range(double originY, double contentHeight, double height, double topMargin, double bottomMargin);
};

} // namespace korvanta::app
