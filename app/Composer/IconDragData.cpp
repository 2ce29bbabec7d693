#include "app/Composer/IconDragData.hpp"

#include <QMimeData>

#include "app/Composer/IconDragItems.hpp"

namespace korvanta::app {

std::unique_ptr<QMimeData> IconDragData::mimeData(const IconDragItems& items) {
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QString::fromLatin1(IconDragItems::mimeType.data(), IconDragItems::mimeType.size()),
                  QByteArray::fromStdString(items.encode()));
    return mime;
}

} // namespace korvanta::app
