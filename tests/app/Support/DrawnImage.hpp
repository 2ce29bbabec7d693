#pragma once

#include <QImage>

namespace korvanta::test {

// Whether a grabbed window holds a drawing: a page that failed to draw is one flat colour.
inline bool looksDrawn(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            differing += image.pixel(x, y) != first ? 1 : 0;
        }
    }
    return differing > 200;
}

} // namespace korvanta::test
