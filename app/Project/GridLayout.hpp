#pragma once

namespace korvanta::app {

// The size and name settings the grid lays out with: `size` follows a running drag of the size
// slider, `pixelSize` is the settled factor the thumbnails are requested at.
struct GridLayout {
    double size = 1.0;
    double pixelSize = 1.0;
    bool names = true;

    bool operator==(const GridLayout&) const = default;
};

} // namespace korvanta::app
