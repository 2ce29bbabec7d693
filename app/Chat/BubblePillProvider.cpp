#include "app/Chat/BubblePillProvider.hpp"

#include <QUrl>

#include "app/Composer/InlinePills.hpp"

namespace korvanta::app {

QImage BubblePillProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return {};
    }
    const QString symbol = QUrl::fromPercentEncoding(id.left(slash).toLatin1());
    const QString label = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
    const TokenPill::Drawing drawing = InlinePills::pill(label, symbol);
    const QSizeF natural = drawing.size();
    double scale = 1;
    if (requestedSize.width() > 0 && natural.width() > 0) {
        scale = std::clamp(requestedSize.width() / natural.width(), 1.0, 4.0);
    }
    QImage image = TokenPill::image(drawing, scale);
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace korvanta::app
