#pragma once

#include <memory>

class QMimeData;

namespace korvanta::app {

struct IconDragItems;

// The data of a drag of icons: the payload under its own MIME type and nothing else, so other
// applications receive nothing they can use.
class IconDragData {
public:
    IconDragData() = delete;
    static std::unique_ptr<QMimeData> mimeData(const IconDragItems& items);
};

} // namespace korvanta::app
