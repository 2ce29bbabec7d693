#include "app/Composer/PillObject.hpp"

#include "app/Composer/ComposerDocument.hpp"

namespace korvanta::app {

QSizeF PillObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const auto* drawing = owner_.drawingOf(format.stringProperty(ComposerDocument::tokenProperty));
    return drawing != nullptr ? drawing->size() : QSizeF(0, 0);
}

void PillObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
    const auto* drawing = owner_.drawingOf(format.stringProperty(ComposerDocument::tokenProperty));
    if (drawing != nullptr && painter != nullptr) {
        drawing->draw(*painter, rect);
    }
}

} // namespace korvanta::app
