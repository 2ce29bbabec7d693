/*
 * Translates key presses into menu requests and places a menu that was opened by keys. The two
 * invokable tests both go through `ask`, so QML and C++ agree on the keys. `place` picks a spot in
 * item coordinates, shifts it to window coordinates to fit it in, and shifts it back.
 */
#include "app/Look/MenuKeys.hpp"

#include <algorithm>

namespace korvanta::app {

MenuKeys::Ask MenuKeys::ask(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag says where a key lies, not what it means.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Menu:
        return held == Qt::NoModifier ? Ask::menu : Ask::none;
    case Qt::Key_F10:
        return held == Qt::ShiftModifier ? Ask::menu : Ask::none;
    case Qt::Key_F2:
        return held == Qt::NoModifier ? Ask::rename : Ask::none;
    default:
        return Ask::none;
    }
}

bool MenuKeys::opensMenu(int key, int modifiers) {
    return ask(key, Qt::KeyboardModifiers(modifiers)) == Ask::menu;
}

bool MenuKeys::renames(int key, int modifiers) {
    return ask(key, Qt::KeyboardModifiers(modifiers)) == Ask::rename;
}

QPointF MenuKeys::place(const QRectF& frame, const QSizeF& menu, const QPointF& origin, const QSizeF& window) {
    const bool row = frame.height() <= rowHeight || frame.width() >= 2 * frame.height();
    QPointF at = row ? QPointF(frame.left() + std::min(inset, frame.width() / 2), frame.bottom() + gap) : frame.center();
    if (window.width() <= 0 || window.height() <= 0) {
        // No window to keep inside.
        return at;
    }
    // In the window's coordinates from here.
    at += origin;
    if (at.y() + menu.height() > window.height() - margin) {
        // With the origin at 0, a row from 560 to 600, a menu 100 high and a window 620 high, 604
        // + 100 passes 612, so the top becomes 560 - 4 - 100 = 456.
        at.setY((row ? origin.y() + frame.top() - gap : at.y()) - menu.height());
    }
    if (at.x() + menu.width() > window.width() - margin) {
        at.setX(window.width() - margin - menu.width());
    }
    // These come last so that a menu too large for the window keeps its top-left corner visible.
    at.setX(std::max(at.x(), margin));
    at.setY(std::max(at.y(), margin));
    return at - origin;
}

} // namespace korvanta::app
