#pragma once

#include <memory>
#include <vector>

#include "core/Store/IconSnapshot.hpp"

class QMimeData;
class QQuickItem;

namespace korvanta::app {

class IconGridPage;

// A drag of icons out of a library grid: the icon references the composer takes, and the icons'
// images as files named after them for the file manager and other applications (DragOutData), in
// the grid's order; the picture
// under the pointer is the composer's drag preview (the dragged thumbnail, up to two checked ones
// behind it, the number of icons carried).
class GridDragOut {
public:
    GridDragOut() = delete;

    // Icons without an image on disk are carried as references only.
    static std::unique_ptr<QMimeData> mimeData(const std::vector<IconSnapshot>& icons);
    // Runs the drag of the cell `row` of `page` from `source` until the drop; nothing for a row
    // that is no icon.
    static void start(QQuickItem* source, const IconGridPage& page, int row);
};

} // namespace korvanta::app
