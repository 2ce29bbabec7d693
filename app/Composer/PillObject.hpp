#pragma once

#include <QObject>
#include <QTextObjectInterface>

namespace korvanta::app {

class ComposerDocument;

// Lays out and draws the pill characters of a composer document: each is as large as its pill
// and drawn as its pill; a pill whose token the document does not know takes no room.
class PillObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit PillObject(const ComposerDocument& owner) : owner_(owner) {}

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    const ComposerDocument& owner_;
};

} // namespace korvanta::app
