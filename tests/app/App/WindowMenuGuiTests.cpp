// The project window's menus, tooltips, page names and chat edge as they stand on screen: rows
// that measure title and key, submenus that slide in over the menu they open from, tooltips in the kit's style, pages
// named by their names (a set never by its id), and the chat column's edge line following its
// rule through every state. The real window QML and application model on the offscreen platform.
#include <algorithm>
#include <filesystem>
#include <functional>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Look/Theme.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/LiveRender.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class WindowMenus : public ::testing::Test {
protected:
    void SetUp() override { harness = std::make_unique<test::WindowHarness>(dir.path()); }
    void TearDown() override { harness.reset(); }

    QQuickWindow* openProject(const std::vector<std::string>& icons = {"sun", "moon", "star"}) {
        harness->model().open(harness->makeProject("Sunrise", icons));
        QQuickWindow* window = harness->openWindow();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return window && item(window, "gridPage") != nullptr; }));
        return window;
    }

    ProjectModel& project() { return *harness->model().project(); }

    static QQuickItem* item(QQuickWindow* window, const char* name) {
        return window->findChild<QQuickItem*>(name);
    }
    static QObject* object(QQuickWindow* window, const char* name) {
        QObject* found = window->findChild<QObject*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QRectF frame(QQuickItem* item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    }
    // A menu's panel as drawn.
    static QRectF frame(QObject* menu) {
        return frame(menu->property("background").value<QQuickItem*>());
    }
    static bool opened(QObject* menu) { return menu->property("opened").toBool(); }

    static std::vector<QQuickItem*> rows(QObject* menu) {
        std::vector<QQuickItem*> found;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            if (row != nullptr) {
                found.push_back(row);
            }
        }
        return found;
    }

    // The row of a menu whose title reads `title`.
    static QQuickItem* row(QObject* menu, const QString& title) {
        for (QQuickItem* row : rows(menu)) {
            if (row->property("text").toString() == title) {
                return row;
            }
        }
        return nullptr;
    }

    // Opens the window menu, then each named submenu in turn by its row, with the keys.
    void openMenus(QQuickWindow* window, const std::vector<QString>& path) {
        QMetaObject::invokeMethod(object(window, "menuButton"), "activated");
        QObject* menu = object(window, "rootMenu");
        ASSERT_TRUE(test::waitUntil([&] { return opened(menu); }));
        for (const QString& title : path) {
            QQuickItem* entry = row(menu, title);
            ASSERT_NE(entry, nullptr) << title.toStdString();
            menu->setProperty("currentIndex", rows(menu).size() > 0 ? indexOf(menu, entry) : -1);
            QTest::keyClick(window, Qt::Key_Right);
            QObject* sub = entry->property("subMenu").value<QObject*>();
            ASSERT_NE(sub, nullptr) << title.toStdString();
            ASSERT_TRUE(test::waitUntil([&] { return opened(sub); })) << title.toStdString();
            menu = sub;
        }
        test::pump(50);
    }
    static int indexOf(QObject* menu, QQuickItem* entry) {
        const auto all = rows(menu);
        return static_cast<int>(std::find(all.begin(), all.end(), entry) - all.begin());
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    std::unique_ptr<test::WindowHarness> harness;
};

TEST_F(WindowMenus, EveryRowMeasuresItsTitleAndItsKey) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    for (const QString& submenu : {QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Help")}) {
        SCOPED_TRACE(submenu.toStdString());
        openMenus(window, {submenu});
        QObject* menu = row(object(window, "rootMenu"), submenu)->property("subMenu").value<QObject*>();
        for (QQuickItem* entry : rows(menu)) {
            QQuickItem* title = nullptr;
            QQuickItem* key = nullptr;
            for (QQuickItem* child : entry->findChildren<QQuickItem*>()) {
                if (child->objectName() == "menuRowTitle") {
                    title = child;
                } else if (child->objectName() == "menuRowKey") {
                    key = child;
                }
            }
            if (title == nullptr || title->property("text").toString().isEmpty()) {
                continue;  // a separator
            }
            const std::string name = title->property("text").toString().toStdString();
            EXPECT_GE(title->width(), title->property("implicitWidth").toReal()) << name << ": its title is cut";
            EXPECT_LE(frame(entry).right(), frame(menu).right()) << name;
            if (key != nullptr && !key->property("text").toString().isEmpty()) {
                EXPECT_LE(frame(title).right() + 12, frame(key).left()) << name << " runs into its key";
            }
        }
        QMetaObject::invokeMethod(object(window, "rootMenu"), "dismiss");
        ASSERT_TRUE(test::waitUntil([&] { return !opened(object(window, "rootMenu")); }));
    }
}

// A submenu slides in over the menu it opens from, in its place and at its width, the menus
// behind it closed; its top row names it and brings that menu back, its row current, as Left
// does.
TEST_F(WindowMenus, SubmenusSlideInOverTheMenuAndTheirTopRowGoesBack) {
    // Three recent projects, the open one among them.
    harness->model().open(harness->makeProject("Moonlight", {"crater"}));
    harness->model().open(harness->makeProject("Starfield", {"nova"}));
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    openMenus(window, {QStringLiteral("File"), QStringLiteral("Open Recent")});
    QObject* root = object(window, "rootMenu");
    QObject* file = object(window, "fileMenu");
    QObject* recent = object(window, "openRecent");
    ASSERT_TRUE(opened(recent));
    EXPECT_TRUE(test::waitUntil([&] { return !root->property("visible").toBool() && !file->property("visible").toBool(); }))
        << "the menus behind stay open";
    const QRectF rootFrame = frame(root);
    const QRectF recentFrame = frame(recent);
    EXPECT_NEAR(recentFrame.left(), rootFrame.left(), 1);
    EXPECT_NEAR(recentFrame.right(), rootFrame.right(), 1);
    EXPECT_NEAR(recentFrame.top(), rootFrame.top(), 1);
    EXPECT_LE(recentFrame.right(), window->width());
    const std::vector<QQuickItem*> entries = rows(recent);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0]->objectName(), "menuBack");
    EXPECT_EQ(entries[0]->property("text").toString(), "Open Recent");
    EXPECT_EQ(entries[1]->property("text").toString(), "Sunrise");

    // Its top row, clicked: File again, at Open Recent.
    test::clickItem(window, entries[0]);
    ASSERT_TRUE(test::waitUntil([&] { return opened(file) && !recent->property("visible").toBool(); }));
    QQuickItem* openRecentRow = row(file, QStringLiteral("Open Recent"));
    ASSERT_NE(openRecentRow, nullptr);
    EXPECT_EQ(file->property("currentIndex").toInt(), indexOf(file, openRecentRow));
    EXPECT_NEAR(frame(file).top(), rootFrame.top(), 1);
    // Left from File: the window menu again, at File.
    QTest::keyClick(window, Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&] { return opened(root) && !file->property("visible").toBool(); }));
    EXPECT_TRUE(row(root, QStringLiteral("File"))->property("highlighted").toBool());
}

TEST_F(WindowMenus, TheMenuButtonsTooltipIsTheKitsAndStaysOffTheOpenMenu) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    QQuickItem* button = item(window, "menuButton");
    ASSERT_NE(button, nullptr);
    QObject* tip = nullptr;
    for (QObject* child : button->findChildren<QObject*>()) {
        if (child->objectName() == "glassButtonTip") {
            tip = child;
        }
    }
    ASSERT_NE(tip, nullptr) << "the glass buttons show the kit's help tip";
    EXPECT_EQ(tip->property("text").toString(), "Menu");
    QQuickItem* plate = tip->property("background").value<QQuickItem*>();
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->property("color").value<QColor>(), Theme::elevated()) << "the kit's dark plate";

    QTest::mouseMove(window, frame(button).center().toPoint());
    EXPECT_TRUE(test::waitUntil([&] { return tip->property("visible").toBool(); }));
    QMetaObject::invokeMethod(button, "activated");
    ASSERT_TRUE(test::waitUntil([&] { return opened(object(window, "rootMenu")); }));
    EXPECT_FALSE(tip->property("visible").toBool()) << "the tip covers the open menu";
}

TEST_F(WindowMenus, APageIsNamedByItsNameNeverByASetsID) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    const std::string set = project().sets().front().id;
    // Whether a visible item of the window's tree (delegates included) reads `text`.
    std::function<bool(QQuickItem*, const QString&)> shows = [&](QQuickItem* under, const QString& text) {
        if (!under->isVisible()) {
            return false;
        }
        if (under->property("text").toString() == text) {
            return true;
        }
        const auto children = under->childItems();
        return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return shows(child, text); });
    };
    auto shown = [&](const QString& text) { return shows(window->contentItem(), text); };
    project().show(Route::ofSet(set));
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("Untitled set")); }));
    EXPECT_FALSE(shown(QString::fromStdString(set))) << "the set's id is on screen";
}

TEST_F(WindowMenus, TheChatEdgeFollowsItsRuleInEveryState) {
    QQuickWindow* window = openProject({});
    ASSERT_NE(window, nullptr);
    auto drawn = [&] {
        QQuickItem* edge = item(window, "chatPaneEdge");
        return edge != nullptr && edge->property("color").value<QColor>().alpha() > 0;
    };
    const std::string set = project().sets().front().id;
    // An empty set: drawn.
    project().show(Route::ofSet(set));
    EXPECT_TRUE(test::waitUntil([&] { return drawn(); })) << "an empty grid";
    // A render running in it: only placeholders, not drawn.
    ProjectStore store(project().root());
    auto render = std::make_unique<test::LiveRender>(store, "r1", std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return !drawn(); })) << "placeholders only";
    render.reset();
    store.removeJob("r1");
    EXPECT_TRUE(test::waitUntil([&] { return drawn(); })) << "the render is gone";
    // Icons arrive: not drawn; the chat column closed and opened again keeps the rule.
    harness->makeProject("Sunrise", {"sun"});
    project().reload();
    EXPECT_TRUE(test::waitUntil([&] { return !drawn(); })) << "a grid with icons";
    project().toggleChatPane();
    project().toggleChatPane();
    test::pump(400);
    EXPECT_TRUE(test::waitUntil([&] { return item(window, "chatPaneEdge") != nullptr && !drawn(); }));
    // An icon page: drawn; and back on the grid: not.
    project().show(Route::icon(set, "sun"));
    EXPECT_TRUE(test::waitUntil([&] { return drawn(); })) << "an icon page";
    project().back();
    EXPECT_TRUE(test::waitUntil([&] { return !drawn(); })) << "back on the grid";
    // A filter that leaves the grid empty: drawn.
    project().show(Route::favorites());
    EXPECT_TRUE(test::waitUntil([&] { return drawn(); })) << "no favourites";
}

} // namespace
} // namespace korvanta::app
