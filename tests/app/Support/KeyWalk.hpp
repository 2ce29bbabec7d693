#pragma once

#include <cstdio>

#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::test {

// What a window program says of an item in its messages: its object name (else its type) and
// its text; "nothing" for no item.
inline QString describe(const QQuickItem* item) {
    if (item == nullptr) {
        return QStringLiteral("nothing");
    }
    const QString name =
        item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    const QString text = item->property("text").toString();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// A key pressed and let go, and a moment for what it sets off.
inline void key(QQuickWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, key, modifiers);
    pump(30);
}

// Whether `item` is `root` or lies under it.
inline bool within(const QQuickItem* item, const QQuickItem* root) {
    return item != nullptr && root != nullptr && (item == root || root->isAncestorOf(item));
}

// The item a popup's contents hang on (its background's parent).
inline QQuickItem* popupItem(QObject* popup) {
    auto* background = popup != nullptr ? popup->property("background").value<QQuickItem*>() : nullptr;
    return background != nullptr ? background->parentItem() : nullptr;
}

// The shown, enabled item of that name under `root`, the last one in the tree (a page's newest
// footer); nothing when none is.
inline QQuickItem* shownItem(QQuickItem* root, const QString& name) {
    QQuickItem* found = nullptr;
    for (QQuickItem* candidate : findItems(root, name)) {
        if (showing(candidate) && candidate->isEnabled()) {
            found = candidate;
        }
    }
    return found;
}

inline QQuickItem* shownItem(QQuickWindow* window, const char* name) {
    return shownItem(window->contentItem(), QString::fromLatin1(name));
}

// Shows the window and waits until it is drawn and has the keyboard.
inline bool activate(QQuickWindow* window) {
    window->show();
    window->requestActivate();
    return QTest::qWaitForWindowExposed(window, windowWait) && QTest::qWaitForWindowActive(window, windowWait);
}

// Whether the window's focus ring shows.
inline bool ringShown(QQuickWindow* window) {
    QQuickItem* ring = findItem(window, "focusRing");
    return ring != nullptr && ring->isVisible();
}

// Presses Tab until the focus is on `item` (or inside it).
inline bool tabTo(QQuickWindow* window, const QQuickItem* item, int limit = 80) {
    for (int press = 0; press < limit && !within(window->activeFocusItem(), item); ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        pump(15);
    }
    return within(window->activeFocusItem(), item);
}

// The stops of one Tab round from where the focus is, in order.
inline QList<QQuickItem*> tabRound(QQuickWindow* window, int limit = 120) {
    QList<QQuickItem*> stops;
    for (int press = 0; press < limit; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        pump(15);
        QQuickItem* focus = window->activeFocusItem();
        if (focus == nullptr || stops.contains(focus)) {
            break;
        }
        stops.append(focus);
    }
    return stops;
}

// The place in `stops` of the stop inside `item`; -1 when none is.
inline qsizetype placeOf(const QList<QQuickItem*>& stops, const QQuickItem* item) {
    for (qsizetype at = 0; at < stops.size(); ++at) {
        if (within(stops[at], item)) {
            return at;
        }
    }
    return -1;
}

// Lets the window's animations run out, then keeps its picture as <folder>/<name>.png and says
// where the focus is. A window just resized may give an empty frame first: it is grabbed again.
inline bool grabTo(QQuickWindow* window, const QString& folder, const QString& name, int settle = 400) {
    pump(settle);
    QImage image = window->grabWindow();
    for (int tries = 0; tries < 5 && !looksDrawn(image); ++tries) {
        pump(300);
        image = window->grabWindow();
    }
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!looksDrawn(image) || !image.save(file)) {
        std::fprintf(stderr, "could not keep %s\n", qPrintable(file));
        return false;
    }
    std::printf("grabbed %s (focus on %s)\n", qPrintable(file), qPrintable(describe(window->activeFocusItem())));
    return true;
}

} // namespace korvanta::test
