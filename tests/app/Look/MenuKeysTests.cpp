#include <gtest/gtest.h>

#include "app/Look/MenuKeys.hpp"

using korvanta::app::MenuKeys;
using Ask = MenuKeys::Ask;

TEST(MenuKeysTest, ShiftF10AndTheMenuKeyOpenTheMenuAndF2Renames) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        Ask ask;
    };
    const Case cases[] = {
        {"the Menu key", Qt::Key_Menu, Qt::NoModifier, Ask::menu},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, Ask::menu},
        {"Shift+F10 on a keypad-flagged press", Qt::Key_F10, Qt::ShiftModifier | Qt::KeypadModifier, Ask::menu},
        {"F2", Qt::Key_F2, Qt::NoModifier, Ask::rename},
        // F10 alone is the primary menu's key, not an item's.
        {"F10 alone", Qt::Key_F10, Qt::NoModifier, Ask::none},
        {"Ctrl+Shift+F10", Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, Ask::none},
        {"Alt+Shift+F10", Qt::Key_F10, Qt::ShiftModifier | Qt::AltModifier, Ask::none},
        {"Shift+Menu", Qt::Key_Menu, Qt::ShiftModifier, Ask::none},
        {"Ctrl+Menu", Qt::Key_Menu, Qt::ControlModifier, Ask::none},
        {"Shift+F2", Qt::Key_F2, Qt::ShiftModifier, Ask::none},
        {"Super+F2", Qt::Key_F2, Qt::MetaModifier, Ask::none},
        {"F11", Qt::Key_F11, Qt::ShiftModifier, Ask::none},
        {"Return", Qt::Key_Return, Qt::NoModifier, Ask::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuKeys::ask(c.key, c.modifiers), c.ask) << c.what;
        EXPECT_EQ(MenuKeys::opensMenu(c.key, static_cast<int>(c.modifiers)), c.ask == Ask::menu) << c.what;
        EXPECT_EQ(MenuKeys::renames(c.key, static_cast<int>(c.modifiers)), c.ask == Ask::rename) << c.what;
    }
}

TEST(MenuKeysTest, AMenuOpenedByKeysHangsUnderARowAndAtTheCentreOfAnIcon) {
    // A 180 x 150 menu in a 1200 x 800 window, the item's origin at (200, 100) unless said.
    const QSizeF menu(180, 150);
    const QSizeF window(1200, 800);
    struct Case {
        const char* what;
        QRectF frame;
        QPointF origin;
        QPointF place;
    };
    const Case cases[] = {
        {"a sidebar row: under it, 8 in", QRectF(0, 0, 208, 32), QPointF(200, 100), QPointF(8, 36)},
        {"a chip as tall as a row may be", QRectF(0, 0, 120, 48), QPointF(200, 100), QPointF(8, 52)},
        {"a narrow item keeps the corner on itself", QRectF(10, 20, 6, 18), QPointF(200, 100), QPointF(13, 42)},
        {"a list's row, tall but twice as wide", QRectF(0, 0, 312, 68), QPointF(200, 100), QPointF(8, 72)},
        {"a grid icon's square, off the origin", QRectF(100, 40, 120, 120), QPointF(200, 100), QPointF(160, 100)},
        {"an icon just past a row's height", QRectF(0, 0, 60, 49), QPointF(200, 100), QPointF(30, 24.5)},
        // Near the bottom: above the row (its top less the gap, less the menu), or upward from
        // the icon's centre.
        {"a text cursor near the bottom", QRectF(40, 2, 2, 18), QPointF(870, 730), QPointF(41, -152)},
        {"an icon near the bottom", QRectF(0, 0, 200, 200), QPointF(300, 560), QPointF(100, -50)},
        // Near the right edge: left, 8 from the edge.
        {"a row near the right edge", QRectF(0, 0, 312, 68), QPointF(1100, 100), QPointF(-88, 72)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuKeys::place(c.frame, menu, c.origin, window), c.place) << c.what;
    }
    // Neither past the top nor past the left margin: a menu taller than the room on either side of
    // a row partly off the window's left edge.
    EXPECT_EQ(MenuKeys::place(QRectF(0, 0, 100, 20), QSizeF(180, 790), QPointF(-50, 100), window), QPointF(58, -92));
    // A window of no size keeps nothing in.
    EXPECT_EQ(MenuKeys::place(QRectF(0, 0, 208, 32), menu, QPointF(5000, 5000), QSizeF()), QPointF(8, 36));
}
