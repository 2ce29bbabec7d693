// The walkthrough and the window's menu by the keys alone, on a real X server in the real main
// window over the real tools and requirements models, with no browser to open links:
//   - each page's main button has the focus once the page is on screen, so Return goes on from
//     every page; Back pressed from the keyboard, then Return, goes forward again
//     (back-return.png);
//   - "Get Claude Code" with no browser: the notice takes the focus on its Copy, clear of
//     "Check Again" and "Continue"; Tab reaches its close button; Escape closes it and gives
//     the focus back to the button (link-notice.png);
//   - after the walkthrough, the requirements sheet starts at its Done (sheet-done.png);
//   - the window menu from its button: Right on Help slides its submenu in over the menu, Left
//     brings the menu back (menu-help.png); Help ▸ Welcome to Korvanta shows the walkthrough
//     again, and Escape leaves it, the focus back on the menu button (welcome-again.png);
//   - Help ▸ Korvanta Website with no browser: the notice takes the focus, and Escape gives it
//     back to the menu button.
// Grabs land in the folder named on the command line. Fails when a step does not happen.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/KeyWalk.hpp"
#include "tests/app/Support/MenuEntry.hpp"
#include "tests/app/Support/WindowHarness.hpp"
#include "tests/app/Support/WindowProgram.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvanta;
using app::OnboardingModel;
using test::describe;
using test::findItem;
using test::showing;
using test::shownItem;
using test::within;

QString output;

bool fail(const std::string& what) {
    std::fprintf(stderr, "walkthrough by keys: %s\n", what.c_str());
    return false;
}

bool grab(QQuickWindow* window, const char* name) {
    return test::grabTo(window, output, QString::fromLatin1(name), 600);
}

using test::key;

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The page's main button has the focus once the page with that name is on screen.
bool mainButtonFocused(QQuickWindow* window, const char* page) {
    if (!test::waitUntil(
            [&] {
                QQuickItem* shown = findItem(window, page);
                QQuickItem* button = shownItem(window, "primaryButton");
                return shown != nullptr && shown->property("revealed").toBool() && button != nullptr &&
                       window->activeFocusItem() == button;
            },
            10000)) {
        return fail(std::string("on ") + page + " the focus is on " + describe(window->activeFocusItem()).toStdString() +
                    ", not on the page's main button");
    }
    return true;
}

bool walkBackAndForth(QQuickWindow* window, OnboardingModel* walkthrough) {
    // The welcome page comes with the focus on "Get Started".
    if (!mainButtonFocused(window, "welcomeStep")) {
        return false;
    }
    // Return from page to page; each new page's main button takes the focus.
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; }) ||
        !mainButtonFocused(window, "requirementsStep")) {
        return fail("Return did not turn the welcome page");
    }
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::results; }) ||
        !mainButtonFocused(window, "resultsStep")) {
        return fail("Return did not turn the checklist page");
    }
    // Back from the keyboard: Tab to it, Return.
    QQuickItem* back = findItem(window, "backButton");
    if (back == nullptr || !test::tabTo(window, back) || !test::ringShown(window)) {
        return fail("Tab does not reach the back button");
    }
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; })) {
        return fail("Return on the back button did not go back");
    }
    if (!mainButtonFocused(window, "requirementsStep")) {
        return false;
    }
    // The ring follows Continue once the page's build-up has brought it in.
    if (!test::waitUntil([&] { return test::ringShown(window); }, 10000) || !grab(window, "back-return")) {
        return fail("no ring round Continue after going back");
    }
    // Return now goes forward, not back again.
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::results; }, 5000)) {
        return fail("Return after Back went to page " + std::to_string(walkthrough->index() + 1));
    }
    if (!mainButtonFocused(window, "resultsStep")) {
        return false;
    }
    // Ctrl+[ goes back too, and the focus lands on the main button again.
    key(window, Qt::Key_BracketLeft, Qt::ControlModifier);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; })) {
        return fail("Ctrl+[ did not go back");
    }
    return mainButtonFocused(window, "requirementsStep");
}

bool linkNoticeByKeys(QQuickWindow* window) {
    // The checklist settled with Claude Code missing: its row offers "Get Claude Code".
    QQuickItem* getClaude = nullptr;
    if (!test::waitUntil([&] {
            for (QQuickItem* button : test::findItems(window->contentItem(), QStringLiteral("rowButton"))) {
                if (showing(button) && button->property("text").toString() == QStringLiteral("Get Claude Code")) {
                    getClaude = button;
                }
            }
            return getClaude != nullptr;
        })) {
        return fail("the checklist shows no \"Get Claude Code\"");
    }
    test::pump(1200);
    if (!test::tabTo(window, getClaude)) {
        return fail("Tab does not reach \"Get Claude Code\"");
    }
    key(window, Qt::Key_Return);
    QQuickItem* notice = nullptr;
    if (!test::waitUntil([&] { return (notice = shownItem(window, "linkNotice")) != nullptr; }, 5000)) {
        return fail("no notice of the link that did not open");
    }
    // It takes the focus on its Copy.
    QQuickItem* copy = findItem(notice, QStringLiteral("copyButton"));
    QQuickItem* close = findItem(notice, QStringLiteral("linkNoticeClose"));
    if (copy == nullptr || close == nullptr ||
        !test::waitUntil([&] { return window->activeFocusItem() == copy; }, 3000)) {
        return fail("the notice's Copy does not have the focus: " + describe(window->activeFocusItem()).toStdString());
    }
    // Clear of the page's footer.
    const QRectF noticeFrame = sceneRect(notice);
    for (const char* name : {"checkAgain", "primaryButton"}) {
        QQuickItem* button = shownItem(window, name);
        if (button == nullptr) {
            return fail(std::string("the footer's ") + name + " is missing");
        }
        if (noticeFrame.intersects(sceneRect(button))) {
            return fail(std::string("the notice covers ") + describe(button).toStdString());
        }
    }
    if (!test::ringShown(window) || !grab(window, "link-notice")) {
        return fail("no ring round the notice's Copy");
    }
    // Copy by its key.
    QGuiApplication::clipboard()->clear();
    key(window, Qt::Key_Space);
    if (!test::waitUntil([&] { return QGuiApplication::clipboard()->text().startsWith(QStringLiteral("https://")); },
                         3000)) {
        return fail("the notice's Copy copied nothing");
    }
    // Its close button is the next Tab stop, and Shift+Tab comes back to Copy.
    key(window, Qt::Key_Tab);
    if (!within(window->activeFocusItem(), close)) {
        return fail("Tab from Copy went to " + describe(window->activeFocusItem()).toStdString());
    }
    key(window, Qt::Key_Backtab, Qt::ShiftModifier);
    if (window->activeFocusItem() != copy) {
        return fail("Shift+Tab from the close button went to " + describe(window->activeFocusItem()).toStdString());
    }
    // Escape closes it, and the focus goes back to the button that opened the link.
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return shownItem(window, "linkNotice") == nullptr; }, 3000)) {
        return fail("Escape did not close the notice");
    }
    if (!test::waitUntil([&] { return window->activeFocusItem() == getClaude; }, 3000)) {
        return fail("the focus went to " + describe(window->activeFocusItem()).toStdString() +
                    ", not back to \"Get Claude Code\"");
    }
    // Opened again, the close button by its key closes it too.
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return window->activeFocusItem() == copy && shownItem(window, "linkNotice"); }, 5000)) {
        return fail("the notice did not come back with the focus");
    }
    key(window, Qt::Key_Tab);
    key(window, Qt::Key_Space);
    if (!test::waitUntil([&] { return shownItem(window, "linkNotice") == nullptr && window->activeFocusItem() == getClaude; },
                         3000)) {
        return fail("the close button did not close the notice and give the focus back");
    }
    return true;
}

// Finishes the walkthrough from the checklist page: the chooser comes, Escape puts it away, and
// the held requirements sheet comes up with the focus on its Done; Escape closes it.
bool finish(QQuickWindow* window, OnboardingModel* walkthrough, app::RequirementsModel* requirements) {
    for (int page = 0; page < 3 && walkthrough->shown(); ++page) {
        QQuickItem* button = shownItem(window, "primaryButton");
        if (button == nullptr || !test::tabTo(window, button)) {
            return fail("Tab does not reach the page's main button");
        }
        key(window, Qt::Key_Return);
        test::pump(500);
    }
    QQuickItem* root = findItem(window, "rootView");
    QObject* chooser = nullptr;
    if (!test::waitUntil([&] {
            chooser = window->findChild<QObject*>(QStringLiteral("folderDialog"));
            return !walkthrough->shown() && chooser != nullptr && chooser->property("opened").toBool();
        })) {
        return fail("Start Designing did not open the folder chooser");
    }
    key(window, Qt::Key_Escape);
    const auto sheetUp = [&] { return root->property("presentedSheet").value<QQuickItem*>() != nullptr; };
    if (!test::waitUntil(sheetUp, 5000)) {
        return fail("the held requirements sheet did not come up");
    }
    QQuickItem* sheet = test::popupItem(window->findChild<QObject*>(QStringLiteral("requirementsSheet")));
    QQuickItem* done = findItem(sheet, QStringLiteral("done"));
    if (done == nullptr || !test::waitUntil([&] { return window->activeFocusItem() == done; }, 3000)) {
        return fail("the sheet starts at " + describe(window->activeFocusItem()).toStdString() + ", not at Done");
    }
    if (!grab(window, "sheet-done")) {
        return false;
    }
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !sheetUp() && !requirements->shown(); }, 5000)) {
        return fail("Escape did not close the sheet");
    }
    return true;
}

// The window menu from its button by the keys; `title` is the Help entry to choose.
bool helpEntry(QQuickWindow* window, const QString& title, bool grabSlide) {
    QQuickItem* button = findItem(window, "menuButton");
    if (button == nullptr || !test::tabTo(window, button)) {
        return fail("Tab does not reach the menu button");
    }
    key(window, Qt::Key_Return);
    QObject* rootMenu = nullptr;
    QObject* helpMenu = nullptr;
    if (!test::waitUntil([&] {
            rootMenu = window->findChild<QObject*>(QStringLiteral("rootMenu"));
            helpMenu = window->findChild<QObject*>(QStringLiteral("helpMenu"));
            return rootMenu != nullptr && helpMenu != nullptr && rootMenu->property("opened").toBool();
        },
                         5000)) {
        return fail("the menu button opened no menu");
    }
    QQuickItem* rootItem = test::popupItem(rootMenu);
    const QRectF rootFrame = sceneRect(rootItem);
    QQuickItem* help = test::menuEntry(rootMenu, QStringLiteral("Help"));
    for (int press = 0; press < 8 && rootMenu->property("currentIndex").toInt() < 0; ++press) {
        key(window, Qt::Key_Down);
    }
    for (int press = 0; press < 8 && !(help != nullptr && help->property("highlighted").toBool()); ++press) {
        key(window, Qt::Key_Down);
    }
    if (help == nullptr || !help->property("highlighted").toBool()) {
        return fail("Down does not reach Help");
    }
    key(window, Qt::Key_Right);
    if (!test::waitUntil([&] { return helpMenu->property("opened").toBool(); }, 3000)) {
        return fail("Right did not open Help");
    }
    // The submenu comes in where the menu was, not off to its left.
    const QRectF helpFrame = sceneRect(test::popupItem(helpMenu));
    if (helpFrame.left() < rootFrame.left() - 1 || std::abs(helpFrame.right() - rootFrame.right()) > 1) {
        std::fprintf(stderr, "the menu at %.0f..%.0f, Help at %.0f..%.0f\n", rootFrame.left(), rootFrame.right(),
                     helpFrame.left(), helpFrame.right());
        return fail("Right opened Help off to the side, not in the menu's place");
    }
    if (!test::waitUntil([&] { return !rootMenu->property("visible").toBool(); }, 3000)) {
        return fail("the menu stays under its submenu");
    }
    if (grabSlide && !grab(window, "menu-help")) {
        return false;
    }
    if (grabSlide) {
        // Left brings the menu back, Help still the current entry; Right goes in again.
        key(window, Qt::Key_Left);
        if (!test::waitUntil([&] { return rootMenu->property("opened").toBool() && !helpMenu->property("visible").toBool(); },
                             3000) ||
            !help->property("highlighted").toBool()) {
            return fail("Left did not bring the menu back at Help");
        }
        key(window, Qt::Key_Right);
        if (!test::waitUntil([&] { return helpMenu->property("opened").toBool(); }, 3000)) {
            return fail("Right did not open Help again");
        }
    }
    QQuickItem* entry = test::menuEntry(helpMenu, title);
    for (int press = 0; press < 12 && !(entry != nullptr && entry->property("highlighted").toBool()); ++press) {
        key(window, Qt::Key_Down);
    }
    if (entry == nullptr || !entry->property("highlighted").toBool()) {
        return fail("Down does not reach " + title.toStdString());
    }
    key(window, Qt::Key_Return);
    return true;
}

bool welcomeAgain(QQuickWindow* window, OnboardingModel* walkthrough, test::WindowHarness& harness) {
    if (!helpEntry(window, QStringLiteral("Welcome to Korvanta"), true)) {
        return false;
    }
    if (!test::waitUntil([&] { return walkthrough->shown(); }, 5000) || !mainButtonFocused(window, "welcomeStep")) {
        return fail("Help ▸ Welcome to Korvanta did not show the walkthrough with the focus on its button");
    }
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; }) ||
        !mainButtonFocused(window, "requirementsStep")) {
        return fail("Return did not turn the page shown again");
    }
    if (!grab(window, "welcome-again")) {
        return false;
    }
    // Escape leaves it: nothing else opens, and the focus is back on the menu button.
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !walkthrough->shown(); }, 5000)) {
        return fail("Escape did not leave the walkthrough shown again");
    }
    test::pump(600);
    QObject* chooser = window->findChild<QObject*>(QStringLiteral("folderDialog"));
    if (chooser != nullptr && chooser->property("visible").toBool()) {
        return fail("leaving with Escape opened the folder chooser");
    }
    harness.settings().sync();
    if (!harness.settings().value("onboardingDone").toBool()) {
        return fail("the walkthrough is no longer recorded as done");
    }
    if (!test::waitUntil([&] { return within(window->activeFocusItem(), findItem(window, "menuButton")); }, 3000)) {
        return fail("the focus went to " + describe(window->activeFocusItem()).toStdString() + ", not to the menu button");
    }
    return true;
}

// A link chosen from the window menu by the keys that no browser opens: the notice takes the
// focus on its Copy, and Escape closes it and gives the focus back to where the menu gave it, the
// menu button (not to the hidden Copy, nor to the menu's closed entry).
bool websiteByKeys(QQuickWindow* window) {
    if (!helpEntry(window, QStringLiteral("Korvanta Website"), false)) {
        return false;
    }
    QQuickItem* notice = nullptr;
    if (!test::waitUntil([&] { return (notice = shownItem(window, "linkNotice")) != nullptr; }, 5000)) {
        return fail("Help ▸ Korvanta Website showed no link notice");
    }
    QQuickItem* copy = findItem(notice, QStringLiteral("copyButton"));
    if (copy == nullptr || !test::waitUntil([&] { return window->activeFocusItem() == copy; }, 3000)) {
        return fail("the notice's Copy does not have the focus: " + describe(window->activeFocusItem()).toStdString());
    }
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return shownItem(window, "linkNotice") == nullptr; }, 3000)) {
        return fail("Escape did not close the notice");
    }
    if (!test::waitUntil([&] { return within(window->activeFocusItem(), findItem(window, "menuButton")); }, 3000)) {
        return fail("after Escape the focus is on " + describe(window->activeFocusItem()).toStdString() +
                    ", not on the menu button");
    }
    return true;
}

bool run(const fs::path& dir) {
    test::RealModels models(dir / "models");
    models.letInstall();
    test::WindowHarness harness(
        dir / "app",
        [&](app::AppModel::Options& options) {
            models.adjust(options);
            // Neither agent is installed: both are required and missing.
            options.requirementsModel.resolveClaude = [](bool) -> std::optional<app::CLIInstall> { return std::nullopt; };
        },
        false);
    // No browser takes a link.
    app::LinkNotice::shared().opener = [](const QUrl&, std::function<void(bool)> told) { told(false); };
    auto* walkthrough = qobject_cast<OnboardingModel*>(harness.model().onboarding().object());
    auto* requirements = qobject_cast<app::RequirementsModel*>(harness.model().requirements().object());
    QQuickWindow* window = harness.openWindow();
    if (walkthrough == nullptr || requirements == nullptr || window == nullptr) {
        return fail("the window or the real models are missing");
    }
    window->resize(1180, 820);
    if (!test::activate(window)) {
        return fail("the main window did not come up");
    }
    return walkBackAndForth(window, walkthrough) && linkNoticeByKeys(window) &&
           finish(window, walkthrough, requirements) && welcomeAgain(window, walkthrough, harness) && websiteByKeys(window);
}

} // namespace

int main(int argc, char** argv) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Projects");
    setenv("HOME", home.c_str(), 1);
    test::WindowProgram program(argc, argv);
    if (!program.named("walkthrough_keys_grab")) {
        return 2;
    }
    output = program.output();
    return run(dir.path()) ? 0 : 1;
}
