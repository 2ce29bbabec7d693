#include "app/Library/GridDragOut.hpp"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "app/Composer/IconDragData.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Composer/IconDragPreview.hpp"
#include "app/Library/DragOutData.hpp"
#include "app/Library/IconGridPage.hpp"

namespace korvanta::app {

std::unique_ptr<QMimeData> GridDragOut::mimeData(const std::vector<IconSnapshot>& icons) {
    IconDragItems items;
    for (const auto& icon : icons) {
        items.icons.push_back(IconDrag{icon.setID, icon.icon.slug});
    }
    auto references = IconDragData::mimeData(items);
    auto mime = std::make_unique<DragOutData>(icons, currentEnvironment());
    for (const QString& format : references->formats()) {
        mime->setData(format, references->data(format));
    }
    return mime;
}

void GridDragOut::start(QQuickItem* source, const IconGridPage& page, int row) {
    const auto icons = page.dragged(row);
    const auto front = page.iconAt(row);
    if (icons.empty() || !front || source == nullptr || page.project() == nullptr) {
        return;
    }
    // The preview counts the whole checked batch, and stacks up to two of the others (in grid
    // order) behind the dragged one.
    const IconDragPreview::Batch batch = page.dragBatch(row);
    const double ratio = source->window() ? source->window()->effectiveDevicePixelRatio() : 1.0;
    const QImage preview = IconDragPreview::image(page.project()->images().get(),
                                                  PipelineImageRequest::thumb(*front, page.pixels()), batch, ratio);
    auto* drag = new QDrag(source);
    drag->setMimeData(mimeData(icons).release());
    if (!preview.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(preview);
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(static_cast<int>(pixmap.width() / ratio / 2), static_cast<int>(pixmap.height() / ratio / 2)));
    }
    // Qt deletes the drag once its drop is over: on X11 only when the target has said it is done,
    // because the target reads the dropped data from the drag after `exec` has returned here.
    drag->exec(Qt::CopyAction);
}

} // namespace korvanta::app
