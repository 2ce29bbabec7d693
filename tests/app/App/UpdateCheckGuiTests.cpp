// "Check for Updates…" in the main window's Help menu and the result it shows, against an update
// feed served on 127.0.0.1 (offscreen).
#include <memory>

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "LoopbackServer.hpp"
#include "TestSupport.hpp"
#include "app/App/Updater.hpp"
#include "tests/app/App/WindowMenus.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

using test::findItem;
using test::showing;

std::string feed(const char* version) {
    return std::string("<?xml version=\"1.0\"?>\n<korvanta-updates>\n  <release version=\"") + version +
           "\" page=\"https://korvanta.app/download\"/>\n</korvanta-updates>\n";
}

class UpdateCheck : public ::testing::Test {
protected:
    void open(const std::string& path) {
        Updater::Options options;
        options.feed = QUrl(QString::fromStdString(server.url(path)));
        options.currentVersion = "1.2.0";
        options.allowLoopbackHTTP = true;
        harness.settings().setValue(Updater::automaticKey, false);
        updater = std::make_unique<Updater>(harness.settings(), options);
        updater->openUrl = [this](const QUrl& url) { opened.push_back(url); };
        window = harness.openWindow(updater.get());
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
        ASSERT_TRUE(test::makeWindowMenus(window));
        item = window->findChild<QObject*>("checkForUpdates");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return updater->canCheck(); }));
    }
    // Runs the menu item; it is disabled until the check has ended. Gives the dialog.
    QQuickItem* check() {
        EXPECT_TRUE(item->property("enabled").toBool());
        QMetaObject::invokeMethod(item, "trigger");
        EXPECT_FALSE(item->property("enabled").toBool()) << "disabled while the check runs";
        QQuickItem* dialog = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            dialog = findItem(window, "updateMessage");
            return updater->presented() && showing(dialog);
        }));
        EXPECT_TRUE(item->property("enabled").toBool());
        return dialog;
    }

    test::TempDir dir;
    test::WindowHarness harness{dir / "app"};
    test::LoopbackServer server{[](const test::LoopbackServer::Request& request) {
        test::LoopbackServer::Response response;
        if (request.path == "/newer.xml") {
            response.body = feed("1.10.0");
        } else if (request.path == "/same.xml") {
            response.body = feed("1.2");
        } else {
            response.body = "<korvanta-updates><release version=\"2.0\"";
        }
        return response;
    }};
    std::unique_ptr<Updater> updater;
    QQuickWindow* window = nullptr;
    QObject* item = nullptr;
    std::vector<QUrl> opened;
};

TEST_F(UpdateCheck, ANewerVersionOffersItsDownloadPage) {
    open("/newer.xml");
    QQuickItem* message = check();
    EXPECT_EQ(message->property("text").toString(), "Korvanta 1.10.0 is available.");
    QQuickItem* accept = findItem(window, "updateAccept");
    EXPECT_EQ(accept->property("text").toString(), "Open Download Page");
    EXPECT_TRUE(showing(findItem(window, "updateLater")));
    test::clickItem(window, accept);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://korvanta.app/download"));
    EXPECT_TRUE(test::waitUntil([&] { return !updater->presented() && !showing(findItem(window, "updateMessage")); }));
}

TEST_F(UpdateCheck, TheSameVersionIsUpToDate) {
    open("/same.xml");
    QQuickItem* message = check();
    EXPECT_EQ(message->property("text").toString(), "Korvanta is up to date.");
    QQuickItem* accept = findItem(window, "updateAccept");
    EXPECT_EQ(accept->property("text").toString(), "OK");
    EXPECT_FALSE(showing(findItem(window, "updateLater")));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !updater->presented(); }));
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheck, ABrokenFeedSaysWhyAndOffersNothing) {
    open("/broken.xml");
    QQuickItem* message = check();
    EXPECT_EQ(message->property("text").toString(), "Couldn't check for updates: the update feed could not be read.");
    test::clickItem(window, findItem(window, "updateAccept"));
    EXPECT_TRUE(test::waitUntil([&] { return !updater->presented(); }));
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheck, WithoutAnUpdaterTheItemIsDisabled) {
    window = harness.openWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::makeWindowMenus(window));
    QObject* action = window->findChild<QObject*>("checkForUpdates");
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->property("enabled").toBool());
}

} // namespace
} // namespace korvanta::app
