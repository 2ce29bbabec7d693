// Files dropped on the main window where only a folder opens are never refused in silence: an
// image dropped on a set's grid (from another application, through the window's own drag and
// drop events) says where images go; the window's own icons dragged back onto the grid say
// nothing (offscreen, the real window over a real project).
#include <filesystem>

#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/WindowCommands.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::findItem;
using test::showing;

class WindowDrop : public ::testing::Test {
protected:
    void SetUp() override {
        folder = harness.makeProject("Harbor", {"sun", "moon", "star"});
        harness.model().open(folder);
        project = harness.model().project();
        ASSERT_NE(project, nullptr);
        window = harness.openWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1300, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
        ASSERT_TRUE(test::waitUntil([&] { return project->loaded(); }));
        project->show(Route::ofSet(project->sets().front().id));
        ASSERT_TRUE(test::waitUntil([&] { return showing(grid = findItem(window, "gridView")); }));
    }

    // Drags `mime` from outside over the middle of the grid and drops it: whether it was taken.
    bool dropOnGrid(const QMimeData& mime) {
        const QPoint at = test::centreOf(grid);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QGuiApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at + QPoint(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QGuiApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(at + QPoint(4, 4)), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QGuiApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    test::TempDir dir;
    test::WindowHarness harness{dir / "app"};
    fs::path folder;
    ProjectModel* project = nullptr;
    QQuickWindow* window = nullptr;
    QQuickItem* grid = nullptr;
};

TEST_F(WindowDrop, AnImageDroppedOnASetsGridSaysWhereImagesGo) {
    const fs::path image = dir / "photo.png";
    test::writeFile(image, test::WindowHarness::picture("photo"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(image.string()))});
    EXPECT_FALSE(dropOnGrid(mime));
    ASSERT_TRUE(test::waitUntil([&] { return project->notice().has_value(); }));
    EXPECT_EQ(*project->notice(), WindowCommands::droppedFilesText);
    QQuickItem* text = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return showing(text = findItem(window, "noticeText")); }));
    EXPECT_EQ(text->property("text").toString(), QString::fromLatin1(WindowCommands::droppedFilesText));
    // Nothing was added to the set.
    EXPECT_EQ(project->shownIcons().size(), 3u);
}

TEST_F(WindowDrop, TheWindowsOwnIconsDroppedBackOnTheGridSayNothing) {
    QMimeData mime;
    mime.setData(QString::fromLatin1(IconDragItems::mimeType.data(), static_cast<qsizetype>(IconDragItems::mimeType.size())),
                 "{}");
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / ".korvanta/sets").string()) + "/x/icon.png")});
    EXPECT_FALSE(dropOnGrid(mime));
    test::pump(300);
    EXPECT_FALSE(project->notice().has_value());
}

} // namespace
} // namespace korvanta::app
