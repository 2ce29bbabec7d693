// A link the desktop does not open (no browser) never fails silently: Help ▸ Korvanta Website and
// the requirements' "Get Claude Code" show the address in the main window with a Copy button; and
// "Reveal .korvanta in File Manager" with no file manager shows the folder's path the same way
// (offscreen, with an xdg-open that finds no browser and no file manager, and no file manager on
// the bus).
#include <filesystem>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "agent/Requirements/RequirementsReport.hpp"
#include "app/App/Links.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Requirements/RequirementFixes.hpp"
#include "tests/app/App/WindowMenus.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::findItem;
using test::showing;

class LinkNoticeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        // xdg-open as it ends on a desktop without a browser.
        test::writeFile(dir / "bin" / "xdg-open",
                        "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
        LinkNotice::shared().dismiss();
        window = harness.openWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    }
    void TearDown() override { LinkNotice::shared().dismiss(); }

    QQuickItem* noticeShowing() {
        QQuickItem* panel = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            panel = findItem(window, "linkNotice");
            return showing(panel);
        }));
        return panel;
    }

    test::TempDir dir;
    std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
    test::ScopedEnv noBrowser{"PATH", path.c_str()};
    test::WindowHarness harness{dir / "app"};
    QQuickWindow* window = nullptr;
};

TEST_F(LinkNoticeWindow, HelpsWebsiteShowsItsAddressToCopyWhenNoBrowserOpensIt) {
    ASSERT_TRUE(test::makeWindowMenus(window));
    QObject* site = window->findChild<QObject*>("site");
    ASSERT_NE(site, nullptr);
    QMetaObject::invokeMethod(site, "trigger");
    QQuickItem* panel = noticeShowing();
    ASSERT_NE(panel, nullptr);
    const QString address = Links::site().toString(QUrl::FullyEncoded);
    QQuickItem* field = findItem(window, "linkNoticeAddress");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("command").toString(), address);

    // "Copy" puts the whole address on the clipboard.
    QQuickItem* copy = findItem(field, "copyButton");
    ASSERT_NE(copy, nullptr);
    test::clickItem(window, copy);
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text() == address; }));
    EXPECT_EQ(copy->property("text").toString(), "Copied");

    // Closed, it goes; the next failure brings it back.
    test::clickItem(window, findItem(window, "linkNoticeClose"));
    ASSERT_TRUE(test::waitUntil([&] { return !showing(findItem(window, "linkNotice")); }));
    EXPECT_TRUE(LinkNotice::shared().address().isEmpty());
}

// "Get Claude Code" (the walkthrough's checklist and the requirements sheet hand their links over
// the same way).
TEST_F(LinkNoticeWindow, GetClaudeCodeShowsItsAddressInTheMainWindow) {
    RequirementFixes::openLink(QUrl(QString::fromStdString(agent::RequirementsReport::claudePage)), {});
    noticeShowing();
    EXPECT_EQ(LinkNotice::shared().address(), QString::fromStdString(agent::RequirementsReport::claudePage));
    EXPECT_EQ(LinkNotice::shared().window(), "main");
}

// No file manager on this computer: the state folder's path shows, to copy.
TEST_F(LinkNoticeWindow, RevealingTheStateFolderWithNoFileManagerShowsItsPathToCopy) {
    const fs::path folder = harness.makeProject("Harbor", {"sun"});
    harness.model().open(folder);
    ASSERT_NE(harness.model().project(), nullptr);
    ASSERT_TRUE(test::makeWindowMenus(window));
    QObject* reveal = window->findChild<QObject*>("revealStateFolder");
    ASSERT_NE(reveal, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return reveal->property("enabled").toBool(); }));
    QMetaObject::invokeMethod(reveal, "trigger");
    QQuickItem* panel = noticeShowing();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(findItem(window, "linkNoticeText")->property("text").toString(),
              "No file manager showed it on this computer. Copy its path to find it yourself.");
    const QString path = QString::fromStdString((folder / ".korvanta").string());
    EXPECT_EQ(findItem(window, "linkNoticeAddress")->property("command").toString(), path);
    QQuickItem* copy = findItem(findItem(window, "linkNoticeAddress"), "copyButton");
    ASSERT_NE(copy, nullptr);
    test::clickItem(window, copy);
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text() == path; }));

    // A link that fails afterwards says its own words.
    RequirementFixes::openLink(QUrl(QString::fromStdString(agent::RequirementsReport::claudePage)), {});
    ASSERT_TRUE(test::waitUntil([&] {
        return findItem(window, "linkNoticeText")->property("text").toString() ==
               "No browser or mail program opened this address. Copy it to open it yourself.";
    }));
}

} // namespace
} // namespace korvanta::app
