/*
 * Accepts drags over the margin and passes the drop on to the controller. The decision is made
 * once, on entering, and kept in hovering_, which the move events then follow until a leave or a
 * drop clears it.
 */
#include "app/Composer/ComposerDropArea.hpp"

#include <QMimeData>

#include "app/Composer/ComposerController.hpp"
#include "app/Composer/ComposerImages.hpp"
#include "app/Composer/IconDragItems.hpp"

namespace korvanta::app {

ComposerDropArea::ComposerDropArea(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemAcceptsDrops, true); }

QObject* ComposerDropArea::controllerObject() const { return controller_; }

// An object of another type casts to null and so detaches the current controller.
void ComposerDropArea::setController(QObject* controller) {
    auto* typed = qobject_cast<ComposerController*>(controller);
    if (typed != controller_) {
        controller_ = typed;
        emit controllerChanged();
    }
}

void ComposerDropArea::setHovering(bool hovering) {
    if (hovering != hovering_) {
        hovering_ = hovering;
        emit hoveringChanged();
    }
}

// Any URL is enough here, whatever it points to, so a drag can be accepted and its drop still be
// refused by dropAround. Plain text alone is not taken.
bool ComposerDropArea::takes(const QMimeData* mime) {
    if (mime == nullptr) {
        return false;
    }
    if (mime->hasFormat(QString::fromLatin1(IconDragItems::mimeType.data(), IconDragItems::mimeType.size())) ||
        mime->hasUrls()) {
        return true;
    }
    for (const QString& format : mime->formats()) {
        if (ComposerImages::isImageType(format)) {
            return true;
        }
    }
    return false;
}

void ComposerDropArea::dragEnterEvent(QDragEnterEvent* event) {
    if (controller_ == nullptr || !controller_->editable() || !takes(event->mimeData())) {
        event->ignore();
        return;
    }
    // Copy is set in place of the proposed action, so that the source does not treat the drop as a
    // move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setHovering(true);
}

void ComposerDropArea::dragMoveEvent(QDragMoveEvent* event) {
    if (!hovering_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ComposerDropArea::dragLeaveEvent(QDragLeaveEvent*) { setHovering(false); }

void ComposerDropArea::dropEvent(QDropEvent* event) {
    // Cleared first, so the hover ends whether or not the controller takes the data.
    setHovering(false);
    if (controller_ != nullptr && controller_->dropAround(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace korvanta::app
