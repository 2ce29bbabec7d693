// What a point of a scene hits: the top-most visible item that shows something or takes the
// pointer.
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include "app/Base/SceneHit.hpp"
#include "tests/app/Support/Items.hpp"

using namespace korvanta::app;
using korvanta::test::makeItem;
using korvanta::test::nameOf;

TEST(SceneHit, APointHitsTheTopMostItemThatShowsOrTakesSomething) {
    QQmlEngine engine;
    auto root = makeItem(engine,
                     "Item { width: 400; height: 400\n"
                     "  Rectangle { objectName: \"ground\"; width: 400; height: 400\n"
                     "    Rectangle { objectName: \"cell\"; x: 100; y: 100; width: 100; height: 100 } }\n"
                     "  Item { objectName: \"bare\"; width: 400; height: 400 }\n"
                     "  MouseArea { objectName: \"taker\"; x: 300; y: 300; width: 100; height: 100 }\n"
                     "  Rectangle { objectName: \"gone\"; x: 100; y: 100; width: 50; height: 50; visible: false }\n"
                     "  Rectangle { objectName: \"faded\"; x: 200; y: 0; width: 50; height: 50; opacity: 0 }\n"
                     "  Item { x: 0; y: 300; width: 50; height: 50; clip: true\n"
                     "    Rectangle { objectName: \"clipped\"; x: 20; width: 60; height: 40 } } }");
    ASSERT_NE(root, nullptr);
    struct Case {
        QPointF at;
        const char* hit;
    };
    const Case cases[] = {{{150, 150}, "cell"}, {{20, 20}, "ground"}, {{350, 350}, "taker"}, {{500, 500}, "none"},
                          // Transparent and clipped-off parts let the point through.
                          {{220, 20}, "ground"}, {{40, 320}, "clipped"}, {{70, 320}, "ground"}};
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(SceneHit::topItemAt(root.get(), c.at)), c.hit) << c.at.x() << "," << c.at.y();
    }
}
