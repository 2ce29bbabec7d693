#include "app/Composer/TokenPill.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/Composer/ComposerToken.hpp"
#include "app/Look/SymbolImageProvider.hpp"
#include "app/Look/TextRole.hpp"
#include "app/Look/Theme.hpp"
#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

const TokenPill::Look& TokenPill::Look::field() {
    static const Look look{Theme::white(0.1), Theme::textButton(), 17, -3};
    return look;
}

const TokenPill::Look& TokenPill::Look::bubble() {
    static const Look look{Theme::white(0.2), QColor(Qt::white), 16, -3};
    return look;
}

QFont TokenPill::font() { return Theme::font(TextRole::button); }

TokenPill::Drawing TokenPill::drawing(const QString& label, const QImage& thumbnail, const QString& symbol,
                                      bool clipsThumbnail, const Look& look) {
    // Titles come from the project: shown plain, on one line.
    QString plain = QString::fromStdString(OutsideText::plain(label.toStdString()));
    plain.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QFont labelFont = font();
    const QFontMetricsF metrics(labelFont);
    Drawing drawing;
    drawing.label = plain;
    drawing.labelWidth = std::min(std::ceil(metrics.horizontalAdvance(plain)), widestLabel);
    drawing.shownLabel = metrics.elidedText(plain, Qt::ElideMiddle, drawing.labelWidth);
    drawing.lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    drawing.thumbnail = thumbnail;
    drawing.symbol = symbol;
    drawing.clipsThumbnail = clipsThumbnail;
    drawing.fill = look.fill;
    drawing.tint = look.tint;
    drawing.height = look.height;
    return drawing;
}

TokenPill::Drawing TokenPill::drawing(const ComposerToken& token, const Look& look) {
    QImage thumbnail = token.thumbnail().value<QImage>();
    if (const auto* image = token.kind().as<ComposerToken::Kind::Image>()) {
        return drawing(QStringLiteral("Image #") + QString::number(image->number), thumbnail, QStringLiteral("photo"),
                       true, look);
    }
    const auto& reference = token.kind().as<ComposerToken::Kind::Icon>()->reference;
    return drawing(QString::fromStdString(reference.title), thumbnail, QStringLiteral("app"), false, look);
}

void TokenPill::Drawing::draw(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF whole(QPointF(0, 0), rect.size());
    painter.drawRoundedRect(whole, height * 0.5, height * 0.5);

    const QRectF box = slotRect();
    if (!thumbnail.isNull() && thumbnail.width() > 0 && thumbnail.height() > 0) {
        const double sx = slot / thumbnail.width();
        const double sy = slot / thumbnail.height();
        const double scale = clipsThumbnail ? std::max(sx, sy) : std::min(sx, sy);
        const QSizeF drawn(thumbnail.width() * scale, thumbnail.height() * scale);
        const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.save();
        if (clipsThumbnail) {
            QPainterPath clip;
            clip.addRoundedRect(box, 3.5, 3.5);
            painter.setClipPath(clip);
        }
        painter.drawImage(target, thumbnail);
        painter.restore();
    } else if (!symbol.isEmpty()) {
        const double ratio = std::max(1.0, painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0);
        const int pixels = static_cast<int>(std::ceil(symbolSize * ratio));
        const QImage glyph = SymbolImageProvider::draw(symbol, tint, QSize(pixels, pixels));
        if (!glyph.isNull()) {
            const QRectF target(box.center() - QPointF(symbolSize / 2, symbolSize / 2), QSizeF(symbolSize, symbolSize));
            painter.drawImage(target, glyph);
        }
    }

    painter.setFont(font());
    painter.setPen(tint);
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownLabel);
    painter.restore();
}

QImage TokenPill::image(const Drawing& drawing, double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSizeF size = drawing.size();
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawing.draw(painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

} // namespace korvanta::app
