#pragma once

#include <QQuickImageProvider>

namespace korvanta::app {

// The pills of user bubbles as images for rich text: "image://bubblepill/<symbol>/<label>", both
// percent-encoded, drawn in the bubble look at the size asked for (the pill's own size times the
// display's scale).
class BubblePillProvider : public QQuickImageProvider {
public:
    BubblePillProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace korvanta::app
