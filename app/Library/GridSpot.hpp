#pragma once

#include <QRectF>
#include <QSizeF>

#include "app/Library/CellGeometry.hpp"

namespace korvanta::app {

// Where a cell's thumbnail lies in the grid: cells are counted row by row from the grid's first
// cell (placeholder cells included), the first cell's top-left corner is the origin and y grows
// downward. Zero or fewer columns count as one.
class GridSpot {
public:
    GridSpot() = delete;

    static QRectF cell(long index, long columns, const CellGeometry& cell);
    static QRectF thumb(long index, long columns, const CellGeometry& cell);
    // The ring that marks the keyboard's selected icon (an IconRing): around the icon's own
    // square inside the thumbnail (a render's icon covers 1024 of its 1254 pixels).
    static QRectF ring(long index, long columns, const CellGeometry& cell);
    // The ring's corner radius.
    static double ringCorner(const CellGeometry& cell);

    // Whether a frame of the grid's content lies at least partly in a view showing the rows from
    // `top` down for `height` points; always true while the view's height is not known (0 or
    // less, or not a number).
    static bool seen(const QRectF& frame, double top, double height);
    // The least scroll that shows cell `index` whole in a view of `height` points now scrolled
    // to `top`: the new top, held to 0…`most` (the furthest the view scrolls). A cell taller than
    // the view shows its top. The current top when the cell is already in full view.
    static double scrollToShow(long index, long columns, const CellGeometry& cell, double top, double height,
                               double most);
    // Where a tooltip of `tip` size goes for a cell (both in the grid's content), in the
    // coordinates of a view that shows the `visible` part of the content: 2 points under the
    // cell, centred on it; 2 points over it when the view has no room below; held inside the
    // view (its top and left edges first) when neither fits.
    static QPointF tipAt(const QRectF& cell, const QSizeF& tip, const QRectF& visible);
};

} // namespace korvanta::app
