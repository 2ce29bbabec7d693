// A desktop launcher's launch in the real window: its folder opens, and an argument it does not
// take is said in the window (nobody reads a launcher's standard error).
#include <filesystem>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/Environment.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(LaunchInTheWindow, ALaunchersFolderOpensAndTheWindowSaysWhatWasLeftOut) {
    test::TempDir dir;
    const fs::path weather = dir / "Weather";
    fs::create_directories(weather);
    test::WindowHarness harness{dir / "app", [&](AppModel::Options& options) {
                                    options.launch = LaunchOptions::parse({"Korvanta", "--bogus", weather.string()},
                                                                          currentEnvironment());
                                    options.launch.terminal = false;
                                }};
    QQuickWindow* window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
    harness.model().openInitialProject();
    ASSERT_NE(harness.model().project(), nullptr);
    EXPECT_EQ(harness.model().project()->root(), weather);
    QQuickItem* notice = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        notice = test::findItem(window, "noticeText");
        return notice != nullptr && test::showing(test::findItem(window, "noticePanel")) &&
               notice->property("text").toString() == "Unknown option \"--bogus\". Korvanta started without it.";
    }));
    test::pump(400);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const fs::path folder = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "app" / "launch";
    fs::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString((folder / "unknown-option-notice.png").string())));
}

} // namespace
} // namespace korvanta::app
