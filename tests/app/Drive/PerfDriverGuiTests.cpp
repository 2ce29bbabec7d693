// The performance drive's look at a window's items: which Flickable is the grid's scroll view.
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include "app/Drive/PerfDriver.hpp"
#include "tests/app/Support/Items.hpp"

using namespace korvanta::app;

using korvanta::test::makeItem;
using korvanta::test::nameOf;

TEST(PerfDriverItems, TheTallestWideFlickableIsTheGridsScrollView) {
    QQmlEngine engine;
    struct Case {
        const char* qml;
        const char* found;
    };
    const Case cases[] = {
        // The narrow one is taller, but only views wider than 300 count.
        {"Item { width: 1000; height: 800\n"
         "  Flickable { objectName: \"narrow\"; width: 300; height: 800; contentHeight: 9000 }\n"
         "  Flickable { objectName: \"grid\"; x: 300; width: 700; height: 800; contentHeight: 5000 } }",
         "grid"},
        // Hidden views are passed over; nested ones count.
        {"Item { width: 1000; height: 800\n"
         "  Flickable { objectName: \"hidden\"; visible: false; width: 700; height: 800; contentHeight: 90000 }\n"
         "  Item { width: 1000; height: 800\n"
         "    Flickable { objectName: \"nested\"; width: 700; height: 800; contentHeight: 100 } } }",
         "nested"},
        // On equal heights the first one looked at stays: the walk takes the last child first.
        {"Item { width: 1000; height: 800\n"
         "  Flickable { objectName: \"first\"; width: 700; height: 800; contentHeight: 5000 }\n"
         "  Flickable { objectName: \"second\"; width: 700; height: 800; contentHeight: 5000 } }",
         "second"},
        // No content, no view.
        {"Item { width: 1000; height: 800\n"
         "  Flickable { objectName: \"empty\"; width: 700; height: 800; contentHeight: 0 } }",
         "none"},
    };
    for (const Case& c : cases) {
        auto root = makeItem(engine, c.qml);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(nameOf(PerfDriver::tallestFlickable(root.get())), c.found) << c.qml;
    }
    EXPECT_EQ(PerfDriver::tallestFlickable(nullptr), nullptr);
}
