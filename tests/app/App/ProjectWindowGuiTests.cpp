// The project window as it stands on screen: the root view's screens, the library shell's
// columns, the grid kept under the detail view, and the floating controls. The real window QML
// and a real application model on the offscreen platform.
#include <filesystem>

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/WindowHarness.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KORVANTA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANTA_LSAN 1
#endif
#endif
#ifdef KORVANTA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class ProjectWindow : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef KORVANTA_LSAN
        // Qt 6.4's software scene graph keeps textures past the window's end at random.
        __lsan_disable();
#endif
        harness = std::make_unique<test::WindowHarness>(dir.path());
    }

    void TearDown() override {
        harness.reset();
#ifdef KORVANTA_LSAN
        __lsan_enable();
#endif
    }

    // Opens a project of three icons and the window, and waits for the library shell.
    QQuickWindow* openProject() {
        harness->model().open(harness->makeProject("Sunrise", {"sun", "moon", "star"}));
        EXPECT_NE(harness->model().project(), nullptr);
        QQuickWindow* window = harness->openWindow();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return item(window, "contentColumn") != nullptr; }));
        return window;
    }

    ProjectModel& project() { return *harness->model().project(); }

    static QQuickItem* item(QQuickWindow* window, const char* name) {
        return window ? window->findChild<QQuickItem*>(name) : nullptr;
    }

    static QRectF frame(QQuickItem* item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    }

    test::TempDir dir;
    std::unique_ptr<test::WindowHarness> harness;
};

TEST_F(ProjectWindow, WithoutAProjectTheEmptyStateAsksForAFolder) {
    QQuickWindow* window = harness->openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Korvanta");
    QQuickItem* empty = item(window, "emptyState");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(item(window, "emptyHeading")->property("text").toString(), "Open a folder");
    EXPECT_FALSE(item(window, "emptyMessage")->isVisible());
    EXPECT_EQ(item(window, "openButton")->property("text").toString(), "Open…");

    // A folder that is gone: its message sits between the heading and the button.
    harness->model().open(dir.path() / "gone");
    test::pump(20);
    QQuickItem* message = item(window, "emptyMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->property("text").toString().startsWith("The folder is gone: "));
    EXPECT_LE(message->width(), 420);
    EXPECT_EQ(item(window, "contentColumn"), nullptr);
}

TEST_F(ProjectWindow, AnOpenProjectShowsSidebarContentAndChatColumns) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Sunrise");
    EXPECT_FALSE(item(window, "emptyState")->isVisible());

    const double width = window->width();
    EXPECT_EQ(frame(item(window, "sidebarColumn")), QRectF(0, 0, 224, window->height()));
    EXPECT_EQ(frame(item(window, "contentColumn")), QRectF(224, 0, width - 224 - 340, window->height()));
    EXPECT_EQ(frame(item(window, "chatColumn")), QRectF(width - 340, 0, 340, window->height()));
    EXPECT_NE(item(window, "sidebarPlaceholder"), nullptr);
    EXPECT_NE(item(window, "agentPane"), nullptr);
    QQuickItem* page = item(window, "gridPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("kind").toString(), QString::fromStdString(
        project().route().kind == Route::Kind::set ? "set" : "library"));

    // The sidebar toggle sits in the sidebar's top-right corner, level with the window buttons.
    QQuickItem* toggle = item(window, "sidebarToggleButton");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(frame(toggle).x(), 186);
    EXPECT_EQ(frame(toggle).center().y(), 26);
    EXPECT_EQ(toggle->property("help").toString(), "Hide sidebar (Ctrl+Alt+S)");

    // Hidden sidebar and closed chat: the content column spans the window; the toggle moves
    // right of the window buttons.
    project().toggleSidebar();
    project().toggleChatPane();
    ASSERT_TRUE(test::waitUntil([&] { return frame(item(window, "contentColumn")) == QRectF(0, 0, width, window->height()); }));
    ASSERT_TRUE(test::waitUntil([&] { return frame(toggle).x() == 82; }));
    EXPECT_EQ(toggle->property("help").toString(), "Show sidebar (Ctrl+Alt+S)");
    EXPECT_TRUE(test::waitUntil([&] { return item(window, "sidebarPlaceholder") == nullptr; }))
        << "a hidden sidebar leaves the window";
    EXPECT_NE(item(window, "chatPillSlot"), nullptr);
}

} // namespace
} // namespace korvanta::app
