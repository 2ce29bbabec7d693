#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace korvanta::app {

class ComposerToken;

// The small capsule that stands for a pill inside running text: a symbol or thumbnail in a
// 14-pixel slot and a label, "Image #3" or an icon's title. A pill is a drawing description
// fixed when it is made; it draws itself when rendered, at the resolution it is drawn at.
//
// Geometry: 3 px inset, the 14 px slot, a 4 px gap (the label starts at x = 21), the label at
// most 150 px wide (a longer one is cut in the middle with an ellipsis), 7 px after it: the pill
// is the label's width + 28 px wide.
class TokenPill {
public:
    // How a pill looks in one setting.
    struct Look {
        QColor fill;
        QColor tint;
        double height = 17;
        // Offset against the text's baseline; negative lowers the pill.
        double baseline = -3;

        // The composer's field: white at 0.1 behind the text button colour, 17 px high.
        static const Look& field();
        // A user bubble: white at 0.2 behind white, 16 px high.
        static const Look& bubble();
    };

    static constexpr double inset = 3;
    static constexpr double slot = 14;
    static constexpr double labelX = 21;
    static constexpr double trailing = 7;
    static constexpr double widestLabel = 150;
    static constexpr double symbolSize = 11;

    // What drawing one pill takes.
    struct Drawing {
        QString label;
        QString shownLabel;  // the label as drawn: cut in the middle when wider than 150 px
        double labelWidth = 0;
        double lineHeight = 0;
        QImage thumbnail;
        QString symbol;
        bool clipsThumbnail = false;
        QColor fill;
        QColor tint;
        double height = 0;

        QSizeF size() const { return {labelWidth + labelX + trailing, height}; }
        // The slot the thumbnail or symbol sits in, within a pill drawn at the origin.
        QRectF slotRect() const { return {inset, (height - slot) * 0.5, slot, slot}; }
        QRectF labelRect() const { return {labelX, (height - lineHeight) * 0.5, labelWidth, lineHeight}; }
        // Draws the pill into `rect` (its size).
        void draw(QPainter& painter, const QRectF& rect) const;
    };

    // The label font: the button role (12 px, medium).
    static QFont font();

    // A pill; the label is shown as plain text on one line.
    static Drawing drawing(const QString& label, const QImage& thumbnail, const QString& symbol, bool clipsThumbnail,
                           const Look& look);
    // The pill of a token: "Image #" + number with "photo" and its thumbnail cut to fill the
    // slot, or the icon's title with "app" and its thumbnail fitted whole.
    static Drawing drawing(const ComposerToken& token, const Look& look);
    // The pill drawn into an image at a device pixel ratio.
    static QImage image(const Drawing& drawing, double devicePixelRatio);
};

} // namespace korvanta::app
