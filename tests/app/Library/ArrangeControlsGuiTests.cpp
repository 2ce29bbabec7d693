// A filter chosen on one page stays on from page to page: in the real main window (offscreen), a
// set whose grid shows fewer icons than the sidebar counts says so beside the Arrange button, and
// "Clear Filters" there brings every icon back.
#include <chrono>
#include <filesystem>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Library/ArrangeControls.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::findItem;
using test::showing;

TEST(ArrangeControlsWindow, AFilterCarriedOverToASetSaysHowManyIconsShowAndClears) {
    test::TempDir dir;
    test::WindowHarness harness(dir / "app");
    const fs::path folder = harness.makeProject("Harbor", {"sun", "moon", "star", "cloud", "rain", "snow"});
    // Two icons made today; the six above are from long ago.
    {
        ProjectStore store(folder);
        const std::string set = store.readSets().front().id;
        for (const std::string slug : {"dawn", "dusk"}) {
            ProjectStore::AddIconArguments arguments;
            arguments.set = set;
            arguments.slug = slug;
            arguments.title = slug;
            arguments.prompt = "a " + slug;
            arguments.by = "claude-code";
            const fs::path image = dir / (slug + ".png");
            test::writeFile(image, test::WindowHarness::picture(slug));
            arguments.image = image;
            arguments.imageInfo = ImageInfo{1024, 1024, false};
            arguments.created = Date(std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch()));
            store.addIcon(arguments);
        }
    }
    harness.model().open(folder);
    ProjectModel* project = harness.model().project();
    ASSERT_NE(project, nullptr);
    QQuickWindow* window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    window->resize(1300, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
    ASSERT_TRUE(test::waitUntil([&] { return project->loaded() && project->shownIcons().size() == 8; }));
    const std::string set = project->sets().front().id;

    // On the library page the user turns on "Today" in the Arrange panel, and closes it.
    project->show(Route::library());
    QQuickItem* arrangeButton = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return showing(arrangeButton = findItem(window, "arrangeButton")); }));
    test::clickItem(window, arrangeButton);
    QQuickItem* today = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QQuickItem* chip : test::findItems(window->contentItem(), QStringLiteral("filterChip"))) {
            if (chip->property("text").toString() == QStringLiteral("Today") && showing(chip)) {
                today = chip;
            }
        }
        return today != nullptr;
    }));
    test::pump(400);
    test::clickItem(window, today);
    ASSERT_TRUE(test::waitUntil([&] { return !project->filter().isEmpty(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    auto* arrange = window->findChild<ArrangeControls*>(QStringLiteral("arrangeState"));
    ASSERT_NE(arrange, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !arrange->isOpen(); }));
    // The panel shrinks back into the button before it goes; until then it lies over the place
    // where the filter note shows.
    ASSERT_TRUE(test::waitUntil([&] { return !showing(findItem(window, "arrangePanel")); }));

    // The set's page, later: two of its eight icons show, and the page says so.
    project->show(Route::ofSet(set));
    ASSERT_TRUE(test::waitUntil([&] { return project->shownIcons().size() == 2; }));
    QQuickItem* note = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return showing(note = findItem(window, "filterNote")); }));
    EXPECT_EQ(findItem(window, "filterNoteText")->property("text").toString(), "2 of 8 icons shown");
    // Beside the Arrange button, inside the window.
    const QRectF noteFrame = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
    const QRectF buttonFrame = arrangeButton->mapRectToScene(QRectF(0, 0, arrangeButton->width(), arrangeButton->height()));
    EXPECT_LE(noteFrame.right(), buttonFrame.left());
    EXPECT_NEAR(noteFrame.center().y(), buttonFrame.center().y(), 1.0);
    EXPECT_GE(noteFrame.left(), 0);

    // "Clear Filters" there: every icon is back and the note goes.
    test::clickItem(window, findItem(window, "clearFilterNote"));
    ASSERT_TRUE(test::waitUntil([&] { return project->shownIcons().size() == 8 && project->filter().isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !showing(findItem(window, "filterNote")); }));
}

TEST(ArrangeControls, TheFilterNoteCountsTheIconsShown) {
    EXPECT_EQ(ArrangeControls::filterNote(2, 11), "2 of 11 icons shown");
    EXPECT_EQ(ArrangeControls::filterNote(0, 1), "0 of 1 icon shown");
}

} // namespace
} // namespace korvanta::app
