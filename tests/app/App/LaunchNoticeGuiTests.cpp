// What the real window says about a launch: the arguments a desktop launcher's launch left out,
// every one of them, on a banner that waits out the requirements sheet and stays until closed; and
// a path that is no folder, from the launch itself or from a later launch (the real Korvanta, as
// a second process) handed to this window.
#include <csignal>
#include <filesystem>

#include <sys/stat.h>

#include <QImage>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/App/LaunchRequests.hpp"
#include "app/App/SingleInstance.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/Environment.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/ProcessEnvironment.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::findItem;
using test::showing;

QQuickItem* within(QQuickWindow* window, const char* outer, const char* name) {
    return findItem(findItem(window, outer), QString::fromLatin1(name));
}

QString bannerText(QQuickWindow* window) {
    QQuickItem* text = within(window, "launchBanner", "bannerText");
    return text != nullptr ? QQmlProperty::read(text, "text").toString() : QString();
}

void save(QQuickWindow* window, const std::string& name) {
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const fs::path folder = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "app" / "launch";
    fs::create_directories(folder);
    EXPECT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

// A desktop launcher's launch with an unknown option, its folder and a second folder: the folder
// opens; the requirements sheet (the real requirements model: tools are missing) comes up first,
// and the banner naming both arguments left out waits for it, outlasts the project notice's time,
// keeps the tools banner back, and goes when closed.
TEST(LaunchInTheWindow, ALaunchersNoticeNamesEveryArgumentLeftOutAndStaysUntilClosed) {
    test::TempDir dir;
    const fs::path weather = dir / "Weather";
    fs::create_directories(weather);
    test::RealModels models{dir / "models"};
    test::WindowHarness harness{dir / "app", [&](AppModel::Options& options) {
                                    models.adjust(options);
                                    options.launch = LaunchOptions::parse(
                                        {"Korvanta", "--bogus", weather.string(), "extra"}, currentEnvironment());
                                    options.launch.terminal = false;
                                    // The project notice would be long gone.
                                    options.projectTiming.notice = std::chrono::milliseconds(100);
                                }};
    auto* requirements = qobject_cast<RequirementsModel*>(harness.model().requirements().object());
    ASSERT_NE(requirements, nullptr);
    QQuickWindow* window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
    harness.model().openInitialProject();
    ASSERT_NE(harness.model().project(), nullptr);
    EXPECT_EQ(harness.model().project()->root(), weather);

    ASSERT_TRUE(test::waitUntil([&] { return requirements->shown() && !requirements->checking(); }));
    test::pump(300);
    EXPECT_FALSE(showing(within(window, "launchBanner", "bannerPanel"))) << "the sheet is up: the banner waits";
    requirements->setShown(false);

    const QString said = "Unknown option \"--bogus\". Korvanta opens one folder at a time; \"extra\" is a second one. "
                         "Korvanta started without them.";
    ASSERT_TRUE(test::waitUntil([&] {
        return showing(within(window, "launchBanner", "bannerPanel")) && bannerText(window) == said;
    })) << bannerText(window).toStdString();
    test::pump(1000);
    EXPECT_TRUE(showing(within(window, "launchBanner", "bannerPanel"))) << "it stays until read";
    EXPECT_FALSE(showing(within(window, "toolsBanner", "bannerPanel"))) << "one banner at a time";
    save(window, "left-out-notice.png");

    test::clickItem(window, within(window, "launchBanner", "bannerClose"));
    EXPECT_TRUE(test::waitUntil([&] { return !showing(within(window, "launchBanner", "bannerPanel")); }));
    EXPECT_TRUE(test::waitUntil([&] { return showing(within(window, "toolsBanner", "bannerPanel")); }))
        << "the tools banner comes back";
}

// A launch's own folder that is no folder: the window says what is there, and no project opens.
TEST(LaunchInTheWindow, ALaunchsFolderThatIsNoFolderIsSaidAsItIs) {
    test::TempDir dir;
    test::writeFile(dir / "notes.txt", "text");
    test::WindowHarness harness{dir / "app", [&](AppModel::Options& options) {
                                    options.launch = LaunchOptions::parse({"Korvanta", (dir / "notes.txt").string()},
                                                                          currentEnvironment());
                                    options.launch.terminal = true;
                                }};
    QQuickWindow* window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
    harness.model().openInitialProject();
    EXPECT_EQ(harness.model().project(), nullptr);
    const QString said = QString::fromStdString((dir / "notes.txt").string()) + " is a file, not a folder.";
    EXPECT_TRUE(test::waitUntil([&] {
        return showing(within(window, "launchBanner", "bannerPanel")) && bannerText(window) == said;
    })) << bannerText(window).toStdString();
}

// A later launch (the real Korvanta, a second process) handed this window a path: a missing
// folder, a file and a named pipe are said here as they are; a folder opens. The later launch
// ends at once with status 0 either way, and says the same on its standard error.
TEST(LaunchInTheWindow, ALaterLaunchsPathIsSaidInTheRunningWindow) {
    test::TempDir dir;
    for (const char* folder : {"home", "bin", "run", "config", "data", "state", "cache"}) {
        fs::create_directories(dir / folder);
    }
    ::chmod((dir / "run").c_str(), 0700);
    const fs::path moon = dir / "Moon";
    fs::create_directories(moon);
    test::writeFile(dir / "notes.txt", "text");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    test::WindowHarness harness{dir / "app"};
    QQuickWindow* window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::windowWait));
    harness.model().openInitialProject();
    SingleInstance first(dir / "run/korvanta/instance.sock");
    ASSERT_TRUE(first.serve());
    LaunchRequests::follow(first, harness.model(), harness.registry());

    QProcessEnvironment environment = test::isolatedEnvironment(dir.path());
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    auto launch = [&](const fs::path& path) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(KORVANTA_TEST_BIN_DIR "/Korvanta"), {QString::fromStdString(path.string())});
        EXPECT_TRUE(second.waitForFinished(90000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        return QString::fromUtf8(second.readAllStandardError());
    };
    const std::string d = dir.path().string();
    struct Case {
        fs::path path;
        std::string said;
        const char* grab;
    };
    for (const Case& c : std::vector<Case>{
             {dir / "Gone", "There is no folder at " + d + "/Gone.", "handed-missing.png"},
             {dir / "notes.txt", d + "/notes.txt is a file, not a folder.", nullptr},
             {dir / "pipe", d + "/pipe is a named pipe, not a folder.", nullptr},
         }) {
        SCOPED_TRACE(c.path.string());
        const QString err = launch(c.path);
        EXPECT_TRUE(err.contains(QString::fromStdString("Korvanta: " + c.said))) << err.toStdString();
        EXPECT_TRUE(test::waitUntil([&] {
            return showing(within(window, "launchBanner", "bannerPanel")) &&
                   bannerText(window) == QString::fromStdString(c.said);
        })) << bannerText(window).toStdString();
        EXPECT_EQ(harness.model().project(), nullptr);
        if (c.grab != nullptr) {
            test::pump(400);
            save(window, c.grab);
        }
    }
    launch(moon);
    EXPECT_TRUE(test::waitUntil([&] {
        return harness.model().project() != nullptr && harness.model().project()->root() == moon;
    }));
    first.stop();
}

} // namespace
} // namespace korvanta::app
