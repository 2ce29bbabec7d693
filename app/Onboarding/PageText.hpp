#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// The type of the walkthrough's pages: the tracking of titles and body texts by size, the extra
// line spacing that gives a text its line height, and the stagger of the pages' entrances.
class PageText : public QObject {
    Q_OBJECT

public:
    explicit PageText(QObject* parent = nullptr) : QObject(parent) {}

    // A title's letter spacing: tighter from 26 points up.
    Q_INVOKABLE static double titleTracking(double size) { return size >= 26 ? 0.23 : 0.34; }
    // A body text's letter spacing: none from 14 points up.
    Q_INVOKABLE static double textTracking(double size) { return size >= 14 ? 0 : -0.1; }
    // The space added between lines for a line height of `multiple` times `size` over a font
    // whose own line height is `natural`; never below 0. Half of it goes above the first line and
    // half below the last.
    static double lineExtra(double multiple, double size, double natural);
    // The same for a font of `size` pixels as drawn.
    Q_INVOKABLE static double lineExtraOf(double multiple, double size, const QFont& font);
    // When an element enters after its page is revealed: its place in the page's build-up and
    // its place within a row.
    Q_INVOKABLE static double entranceDelay(double order, int item) { return order * 0.045 + item * 0.03; }
    // How far an element has entered, 0 to 1, `seconds` after its page was revealed (Entrance).
    Q_INVOKABLE static double entranceProgress(double seconds, double hold, double delay);
    // When the last of a page's entrances ends, in seconds from its reveal.
    Q_INVOKABLE static double entrancesEnd(double hold, double latestDelay);
    // The scale an element of an entrance style ("fade", "settle", "pop", "sent") grows from;
    // 1 for an unknown style.
    Q_INVOKABLE static double hiddenScale(const QString& style);
};

} // namespace korvanta::app
