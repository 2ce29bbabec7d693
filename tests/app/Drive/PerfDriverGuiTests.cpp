// The performance drive's look at a window's items: which Flickable is the grid's scroll view,
// and what a point hits.
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include "app/Drive/PerfDriver.hpp"

using namespace korvanta::app;

namespace {

std::unique_ptr<QQuickItem> make(QQmlEngine& engine, const char* qml) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\n") + qml, QUrl("qrc:/PerfDriverTest.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    return root;
}

QString nameOf(QQuickItem* item) { return item != nullptr ? item->objectName() : QStringLiteral("none"); }

} // namespace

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
        auto root = make(engine, c.qml);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(nameOf(PerfDriver::tallestFlickable(root.get())), c.found) << c.qml;
    }
    EXPECT_EQ(PerfDriver::tallestFlickable(nullptr), nullptr);
}

TEST(PerfDriverItems, APointHitsTheTopMostItemThatShowsOrTakesSomething) {
    QQmlEngine engine;
    auto root = make(engine,
                     "Item { width: 400; height: 400\n"
                     "  Rectangle { objectName: \"ground\"; width: 400; height: 400\n"
                     "    Rectangle { objectName: \"cell\"; x: 100; y: 100; width: 100; height: 100 } }\n"
                     "  Item { objectName: \"bare\"; width: 400; height: 400 }\n"
                     "  MouseArea { objectName: \"taker\"; x: 300; y: 300; width: 100; height: 100 }\n"
                     "  Rectangle { objectName: \"gone\"; x: 100; y: 100; width: 50; height: 50; visible: false } }");
    ASSERT_NE(root, nullptr);
    struct Case {
        QPointF at;
        const char* hit;
    };
    const Case cases[] = {{{150, 150}, "cell"}, {{20, 20}, "ground"}, {{350, 350}, "taker"}, {{500, 500}, "none"}};
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(PerfDriver::hitAt(root.get(), c.at)), c.hit) << c.at.x() << "," << c.at.y();
    }
}
