#pragma once

#include <memory>

#include <QImage>

namespace korvanta::app {

// One decoded image as the image pipeline hands it out: premultiplied ARGB32 in sRGB, never
// changed after decoding, so the same box travels between threads and lives in both memory
// caches without copies.
using ImageBox = std::shared_ptr<const QImage>;

inline ImageBox makeImageBox(QImage image) { return std::make_shared<const QImage>(std::move(image)); }

} // namespace korvanta::app
