// The empty state's "Open…" on the offscreen platform: it opens the folder chooser at home, a
// folder chosen in it opens as the project, and a chooser that cannot open says so.
#include <filesystem>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/WindowCommands.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/InstalledModules.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class FolderChooser : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home/Projects/Sunrise");
        harness = std::make_unique<test::WindowHarness>(dir / "run");
    }
    void TearDown() override { harness.reset(); }

    static QQuickItem* item(QQuickWindow* window, const char* name) { return window->findChild<QQuickItem*>(name); }

    // Presses the empty state's "Open…".
    static void pressOpen(QQuickWindow* window) {
        QQuickItem* open = item(window, "openButton");
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isVisible());
        const QPoint centre = open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "home").c_str()};
    std::unique_ptr<test::WindowHarness> harness;
};

TEST_F(FolderChooser, OpenShowsTheChooserAtHomeAndTheChosenFolderOpensAsTheProject) {
    QQuickWindow* window = harness->openWindow();
    ASSERT_NE(window, nullptr);
    pressOpen(window);
    QObject* dialog = window->findChild<QObject*>("folderDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("visible").toBool(); }))
        << "Open… opens the folder chooser";
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QString::fromStdString((dir / "home").string())));
    EXPECT_TRUE(harness->model().error().value_or("").empty());
    EXPECT_EQ(dialog->property("title").toString(), "Choose an app's folder. Korvanta keeps its work in the folder's .korvanta.");
    EXPECT_EQ(dialog->property("acceptLabel").toString(), "Open");

    // The user picks Sunrise, a folder without .korvanta: it becomes the project.
    const fs::path sunrise = dir / "home/Projects/Sunrise";
    dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(sunrise.string())));
    QMetaObject::invokeMethod(dialog, "accepted");
    ASSERT_TRUE(test::waitUntil([&] { return harness->model().project() != nullptr; }));
    EXPECT_TRUE(ProjectStore::exists(sunrise));
    EXPECT_EQ(window->title(), "Sunrise");
}

TEST_F(FolderChooser, AChooserThatCannotOpenSaysSo) {
    // The chooser's Qt Quick implementation needs a module whose package is missing here.
    test::TempDir modules;
    test::withoutInstalledModule(harness->engine(), modules.path(), "Qt/labs/folderlistmodel");
    QQuickWindow* window = harness->openWindow();
    ASSERT_NE(window, nullptr);
    pressOpen(window);
    QObject* dialog = window->findChild<QObject*>("folderDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(harness->model().error(), std::string(WindowCommands::openPanelFailure));
    QQuickItem* message = item(window, "emptyMessage");
    ASSERT_TRUE(test::waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->property("text").toString().toStdString(), WindowCommands::openPanelFailure);
}

} // namespace
} // namespace korvanta::app
