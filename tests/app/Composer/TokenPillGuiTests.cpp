// Pills: their geometry against the label font, what fills their slot, and the bubble pills kept
// for the transcript.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "app/Composer/ComposerToken.hpp"
#include "app/Composer/InlinePills.hpp"
#include "app/Composer/TokenPill.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

// A wide thumbnail: red left and right thirds, green middle third.
QImage wideThumbnail() {
    QImage image(90, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.fillRect(0, 0, 30, 30, Qt::red);
    painter.fillRect(60, 0, 30, 30, Qt::red);
    return image;
}

QColor pixel(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

TEST(TokenPill, WidthIsTheLabelPlus28WithTheLabelCutAt150) {
    const QFontMetricsF metrics(TokenPill::font());
    for (const QString label : {QStringLiteral("Image #3"), QStringLiteral("Sun"),
                                QStringLiteral("A very long icon title that runs far past any pill's room")}) {
        const auto drawing = TokenPill::drawing(label, QImage(), QStringLiteral("app"), false, TokenPill::Look::field());
        const double measured = std::ceil(metrics.horizontalAdvance(label));
        EXPECT_EQ(drawing.size().width(), std::min(measured, 150.0) + 28) << label.toStdString();
        EXPECT_EQ(drawing.size().height(), 17);
        if (measured > 150) {
            EXPECT_EQ(drawing.size().width(), 178);
            EXPECT_TRUE(drawing.shownLabel.contains(QChar(0x2026)));
            EXPECT_TRUE(drawing.shownLabel.startsWith(QStringLiteral("A very")));
            EXPECT_TRUE(drawing.shownLabel.endsWith(QStringLiteral("room")));
            EXPECT_LE(metrics.horizontalAdvance(drawing.shownLabel), 150);
        } else {
            EXPECT_EQ(drawing.shownLabel, label);
        }
    }
    EXPECT_EQ(TokenPill::drawing("Sun", QImage(), "app", false, TokenPill::Look::bubble()).size().height(), 16);
}

TEST(TokenPill, TheTokenKindPicksLabelSymbolAndHowTheThumbnailFills) {
    auto image = ComposerToken::make(ComposerToken::Kind::image(12, agent::MessageImage{"image/png", "AA=="}),
                                     QVariant(wideThumbnail()));
    auto icon = ComposerToken::make(ComposerToken::Kind::icon(agent::AgentReference{"set-001", "sun", "Sun\nrise", ""}),
                                    QVariant(wideThumbnail()));
    const auto imagePill = TokenPill::drawing(*image, TokenPill::Look::field());
    const auto iconPill = TokenPill::drawing(*icon, TokenPill::Look::field());
    EXPECT_EQ(imagePill.label, QStringLiteral("Image #12"));
    EXPECT_EQ(imagePill.symbol, QStringLiteral("photo"));
    EXPECT_TRUE(imagePill.clipsThumbnail);
    // A title from the project is shown on one line.
    EXPECT_EQ(iconPill.label, QStringLiteral("Sun rise"));
    EXPECT_EQ(iconPill.symbol, QStringLiteral("app"));
    EXPECT_FALSE(iconPill.clipsThumbnail);

    // Drawn 4× large so single pixels of the 14 px slot can be told apart.
    const QImage clipped = TokenPill::image(imagePill, 4);
    const QImage fitted = TokenPill::image(iconPill, 4);
    const QRectF slot = imagePill.slotRect();
    // An image covers the slot: its middle third shows in the middle, nothing is left blank
    // above or below.
    EXPECT_EQ(pixel(clipped, slot.center().x() * 4, slot.center().y() * 4), QColor(Qt::green));
    EXPECT_EQ(pixel(clipped, slot.center().x() * 4, (slot.top() + 1) * 4).alpha(), 255);
    // An icon is fitted whole: red at both ends, the pill's fill above and below it.
    EXPECT_EQ(pixel(fitted, (slot.left() + 0.5) * 4, slot.center().y() * 4), QColor(Qt::red));
    EXPECT_EQ(pixel(fitted, (slot.right() - 0.5) * 4, slot.center().y() * 4), QColor(Qt::red));
    EXPECT_LT(pixel(fitted, slot.center().x() * 4, (slot.top() + 1) * 4).alpha(), 100);
}

TEST(TokenPill, WithoutThumbnailTheSymbolIsDrawnInTheTint) {
    for (const char* symbol : {"photo", "app"}) {
        const auto drawing = TokenPill::drawing("Moon", QImage(), symbol, true, TokenPill::Look::bubble());
        const QImage image = TokenPill::image(drawing, 4);
        const QRect slot = QRectF(drawing.slotRect().topLeft() * 4, drawing.slotRect().size() * 4).toRect();
        int tinted = 0;
        for (int y = slot.top(); y <= slot.bottom(); ++y) {
            for (int x = slot.left(); x <= slot.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                tinted += c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        }
        EXPECT_GT(tinted, 40) << symbol;
    }
    // A symbol the table lacks draws nothing, and the pill is still made.
    const auto unknown = TokenPill::drawing("Moon", QImage(), "no.such.symbol", false, TokenPill::Look::bubble());
    EXPECT_FALSE(TokenPill::image(unknown, 1).isNull());
}

TEST(InlinePills, BubblePillsAreKeptUntilMoreThan200ThenStartOver) {
    const auto first = InlinePills::pill("Image #1", "photo");
    EXPECT_EQ(first.height, 16);
    EXPECT_EQ(first.tint, QColor(Qt::white));
    const std::size_t start = InlinePills::cacheSize();
    InlinePills::pill("Image #1", "photo");
    // Symbol and label together are the key.
    InlinePills::pill("Image #1", "app");
    EXPECT_EQ(InlinePills::cacheSize(), start + 1);
    for (int i = 0; InlinePills::cacheSize() <= InlinePills::cacheLimit; ++i) {
        InlinePills::pill(QString::number(i), "app");
    }
    InlinePills::pill("one more", "app");
    EXPECT_EQ(InlinePills::cacheSize(), 1u);
}

} // namespace
