#pragma once

#include <QQuickImageProvider>

#include <optional>
#include <utility>

namespace korvanta::app {

// The pills of user bubbles as images for rich text: "image://bubblepill/<symbol>/<label>", both
// in URL-safe base64 (the engine hands the id over partly decoded, and rich text and QString::arg
// must not read a percent sign in it), drawn in the bubble look at the size asked for (the pill's
// own size times the display's scale).
class BubblePillProvider : public QQuickImageProvider {
public:
    BubblePillProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The image address of a pill with this symbol and label.
    static QString source(const QString& symbol, const QString& label);
    // The symbol and label of an id as the engine hands it over; none for an id not made by source().
    static std::optional<std::pair<QString, QString>> parse(const QString& id);
};

} // namespace korvanta::app
