#include "app/Composer/IconDragPreview.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/Images/ImagePipeline.hpp"
#include "app/Look/TextRole.hpp"
#include "app/Look/Theme.hpp"

namespace korvanta::app {

namespace {

QFont badgeFont() { return Theme::digitFont(TextRole{11, QFont::DemiBold, 0}); }

// A thumbnail fitted into its card, or the placeholder card.
void drawCard(QPainter& painter, const QRectF& frame, const QImage& thumbnail, double opacity) {
    painter.save();
    painter.setOpacity(opacity);
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawRoundedRect(frame, IconDragPreview::placeholderRadius, IconDragPreview::placeholderRadius);
    } else {
        const double scale = std::min(frame.width() / thumbnail.width(), frame.height() / thumbnail.height());
        const QSizeF drawn(thumbnail.width() * scale, thumbnail.height() * scale);
        painter.drawImage(QRectF(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), thumbnail);
    }
    painter.restore();
}

} // namespace

IconDragPreview::Layout IconDragPreview::layout(int count, int behind, double badgeTextWidth) {
    behind = std::max(0, behind);
    const double stack = card + step * behind;
    const bool badged = count >= 2;
    const double room = badged ? badgeRoom : 0;
    Layout layout;
    layout.size = QSizeF(stack + room, stack + room);
    // The stack sits in the bottom-left corner.
    const double bottom = layout.size.height();
    layout.front = QRectF(0, bottom - card, card, card);
    for (int k = 0; k < behind; ++k) {
        const double shift = step * (k + 1);
        layout.behind.push_back(QRectF(shift, bottom - card - shift, card, card));
    }
    if (badged) {
        layout.badgeText = QString::number(count);
        const double width = std::max(badgeSide, std::ceil(badgeTextWidth) + 2 * badgeInset);
        layout.badge = QRectF(layout.size.width() - width, 0, width, badgeSide);
    }
    return layout;
}

IconDragPreview::Layout IconDragPreview::layout(int count, int behind) {
    return layout(count, behind, QFontMetricsF(badgeFont()).horizontalAdvance(QString::number(count)));
}

QImage IconDragPreview::draw(const QImage& front, const std::vector<QImage>& behind, int count,
                             double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const Layout shape = layout(count, static_cast<int>(behind.size()));
    QImage image(QSize(static_cast<int>(std::ceil(shape.size.width() * ratio)),
                       static_cast<int>(std::ceil(shape.size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int k = static_cast<int>(behind.size()) - 1; k >= 0; --k) {
        drawCard(painter, shape.behind[static_cast<std::size_t>(k)], behind[static_cast<std::size_t>(k)],
                 k == 0 ? 0.8 : 0.6);
    }
    drawCard(painter, shape.front, front, 1.0);
    if (shape.badge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::blue());
        painter.drawRoundedRect(*shape.badge, badgeSide / 2, badgeSide / 2);
        painter.setPen(Qt::white);
        painter.setFont(badgeFont());
        painter.drawText(*shape.badge, Qt::AlignCenter, shape.badgeText);
    }
    painter.end();
    return image;
}

QImage IconDragPreview::image(ImagePipeline* images, const std::optional<PipelineImageRequest>& request,
                              const Batch& batch, double devicePixelRatio) {
    auto cached = [images](const std::optional<PipelineImageRequest>& wanted) {
        if (images == nullptr || !wanted) {
            return QImage();
        }
        ImageBox box = images->cached(*wanted);
        return box ? QImage(*box) : QImage();
    };
    std::vector<QImage> behind;
    for (const auto& each : batch.behind) {
        behind.push_back(cached(each));
    }
    return draw(cached(request), behind, batch.count, devicePixelRatio);
}

} // namespace korvanta::app
