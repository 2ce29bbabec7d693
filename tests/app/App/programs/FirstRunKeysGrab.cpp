// A newcomer's first run by the keys alone on a real X server, in the real main window at its
// smallest size over the real tools and requirements models, with neither Claude Code nor Codex
// installed:
//   - Return on the welcome page turns it; on the checklist page Tab goes from the back button
//     through the card to "Check Again", then "Continue"; every row's button lies inside the
//     card, and Return on "Get Claude Code" opens its page (checklist-smallest.png);
//   - "Start Designing" opens the folder chooser alone: the requirements sheet waits for it. The
//     arrows and Return choose Projects ▸ Sunrise, Tab and Return open it;
//   - then the sheet comes up over the project with the keyboard's focus: typing reaches nothing
//     under it, Tab and Shift+Tab go round its controls only (sheet-focus.png), Escape closes it
//     and the focus goes back to the composer that asked for it meanwhile;
//   - Ctrl+, opens the settings window with the focus; Escape closes it and the main window has
//     the keyboard again, on the composer.
// Then a project with icons and a signed-out Claude Code (its recorded stream-json): a turn sent
// from the composer fails with the sign-in offer, whose "Copy", "Open in Terminal" and "Show
// Requirements" Tab reaches in that order (signed-out-focus.png); Return on "Show Requirements"
// opens the sheet with the focus on its Done and Escape gives it back to the button. A Right arrow pressed
// while the ring is on the sidebar's Library row moves the selection and the focus to the grid:
// one ring, round the selected icon (grid-focus.png); Tab leaves the grid for the next control.
// Grabs land in the folder named on the command line. Fails when a step does not happen.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Theme.hpp"
#include "app/Onboarding/Checklist.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/KeyWalk.hpp"
#include "tests/app/Support/WindowHarness.hpp"
#include "tests/app/Support/WindowProgram.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvanta;
using app::AgentSession;
using app::OnboardingModel;
using test::activate;
using test::describe;
using test::findItem;
using test::findItems;
using test::placeOf;
using test::popupItem;
using test::ringShown;
using test::showing;
using test::shownItem;
using test::tabRound;
using test::tabTo;
using test::within;

QString output;

bool fail(const std::string& what) {
    std::fprintf(stderr, "first run by keys: %s\n", what.c_str());
    return false;
}

bool grab(QQuickWindow* window, const char* name) {
    return test::grabTo(window, output, QString::fromLatin1(name));
}

// Tab to the page's main button, then Return.
bool pressPrimary(QQuickWindow* window) {
    QQuickItem* button = shownItem(window, "primaryButton");
    if (button == nullptr || !tabTo(window, button)) {
        return fail("Tab does not reach the page's main button");
    }
    QTest::keyClick(window, Qt::Key_Return);
    return true;
}

bool firstRun(const fs::path& dir) {
    test::RealModels models(dir / "models");
    models.letInstall();
    const fs::path home = dir / "models" / "home";
    fs::create_directories(home / "Projects" / "Sunrise");
    fs::create_directories(home / "Documents");
    // The chats find a Claude Code the checklist does not know of (it looks elsewhere): the
    // project's composer can take the focus, and asks for it while the sheet is up.
    fs::create_directories(dir / "app" / "bin");
    test::writeFile(dir / "app" / "bin" / "claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
    fs::permissions(dir / "app" / "bin" / "claude", fs::perms::owner_all);
    test::WindowHarness harness(
        dir / "app",
        [&](app::AppModel::Options& options) {
            models.adjust(options);
            // Neither agent is installed: both are required and missing.
            options.requirementsModel.resolveClaude = [](bool) -> std::optional<app::CLIInstall> { return std::nullopt; };
        },
        false);
    auto* walkthrough = qobject_cast<OnboardingModel*>(harness.model().onboarding().object());
    auto* requirements = qobject_cast<app::RequirementsModel*>(harness.model().requirements().object());
    QQuickWindow* window = harness.openWindow();
    if (walkthrough == nullptr || requirements == nullptr || window == nullptr) {
        return fail("the window or the real models are missing");
    }
    // The smallest window.
    window->resize(window->minimumWidth(), window->minimumHeight());
    if (!activate(window)) {
        return fail("the main window did not come up");
    }

    // The first Return, as soon as the welcome page is there, turns the page.
    if (!test::waitUntil([&] { return findItem(window, "welcomeStep") != nullptr; })) {
        return fail("the welcome page did not come up");
    }
    QElapsedTimer turned;
    turned.start();
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::requirements; })) {
        return fail("the first Return did not turn the welcome page");
    }
    std::printf("the first Return turned the page after %lld ms\n", static_cast<long long>(turned.elapsed()));

    // The checklist page, settled with both agents missing.
    if (!test::waitUntil([&] {
            QQuickItem* page = findItem(window, "requirementsStep");
            return page != nullptr && page->property("revealed").toBool() && !requirements->checking() &&
                   requirements->report().settled();
        })) {
        return fail("the checklist page did not settle");
    }
    test::pump(1500);
    QQuickItem* card = findItem(window, "checklistCard");
    QQuickItem* back = findItem(window, "backButton");
    QQuickItem* checkAgain = shownItem(window, "checkAgain");
    QQuickItem* next = shownItem(window, "primaryButton");
    if (card == nullptr || back == nullptr || checkAgain == nullptr || next == nullptr) {
        return fail("the checklist page's card or buttons are missing");
    }
    // Tab reads the page as it is laid out: the back button, the card's controls, "Check Again",
    // then "Continue".
    const QList<QQuickItem*> stops = tabRound(window);
    const qsizetype backAt = placeOf(stops, back);
    const qsizetype cardAt = placeOf(stops, card);
    const qsizetype againAt = placeOf(stops, checkAgain);
    const qsizetype nextAt = placeOf(stops, next);
    std::printf("Tab on the checklist page: back %lld, card %lld, Check Again %lld, Continue %lld of %lld stops\n",
                static_cast<long long>(backAt), static_cast<long long>(cardAt), static_cast<long long>(againAt),
                static_cast<long long>(nextAt), static_cast<long long>(stops.size()));
    if (backAt < 0 || cardAt < 0 || againAt < 0 || nextAt < 0) {
        return fail("Tab does not reach the back button, the card, Check Again and Continue");
    }
    const auto after = [&](qsizetype first, qsizetype second) {
        return (second - backAt + stops.size()) % stops.size() > (first - backAt + stops.size()) % stops.size();
    };
    if (!after(backAt, cardAt) || !after(cardAt, againAt) || !after(againAt, nextAt)) {
        return fail("Tab does not go back button, card, Check Again, Continue");
    }

    // Every row's button inside the card; "Get Claude Code" pressed from the keyboard.
    const QRectF cardFrame = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    QQuickItem* getClaude = nullptr;
    int buttons = 0;
    for (QQuickItem* button : findItems(card, QStringLiteral("rowButton"))) {
        if (!showing(button)) {
            continue;
        }
        ++buttons;
        const QRectF frame = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        if (!cardFrame.contains(frame)) {
            std::fprintf(stderr, "\"%s\" at %.0f,%.0f %.0fx%.0f; the card at %.0f,%.0f %.0fx%.0f\n",
                         qPrintable(button->property("text").toString()), frame.x(), frame.y(), frame.width(),
                         frame.height(), cardFrame.x(), cardFrame.y(), cardFrame.width(), cardFrame.height());
            return fail("a row's button does not fit the card");
        }
        if (button->property("text").toString() == QStringLiteral("Get Claude Code")) {
            getClaude = button;
        }
    }
    if (getClaude == nullptr || buttons < 2) {
        return fail("the checklist shows no \"Get Claude Code\"");
    }
    auto* checklist = window->findChild<app::Checklist*>();
    if (checklist == nullptr) {
        return fail("the checklist's model is missing");
    }
    QUrl opened;
    checklist->openUrl = [&](const QUrl& url) { opened = url; };
    if (!tabTo(window, getClaude)) {
        return fail("Tab does not reach \"Get Claude Code\"");
    }
    if (!ringShown(window) || !grab(window, "checklist-smallest")) {
        return fail("no ring round \"Get Claude Code\"");
    }
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return !opened.isEmpty(); }, 3000)) {
        return fail("Return on \"Get Claude Code\" opened nothing");
    }
    std::printf("\"Get Claude Code\" opens %s\n", qPrintable(opened.toString()));

    // On to the last page, and "Start Designing".
    if (!pressPrimary(window) ||
        !test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::results; })) {
        return fail("Continue did not turn the checklist page");
    }
    test::pump(600);
    if (!pressPrimary(window) || !test::waitUntil([&] { return walkthrough->step() == OnboardingModel::Step::thanks; })) {
        return fail("Continue did not turn the results page");
    }
    test::pump(600);
    if (!pressPrimary(window)) {
        return false;
    }

    // The chooser alone: the sheet the walkthrough held waits for it.
    QObject* dialog = nullptr;
    if (!test::waitUntil([&] {
            dialog = window->findChild<QObject*>(QStringLiteral("folderDialog"));
            return dialog != nullptr && dialog->property("opened").toBool() && !walkthrough->shown();
        })) {
        return fail("Start Designing did not open the folder chooser");
    }
    QQuickItem* root = findItem(window, "rootView");
    const auto sheetUp = [&] { return root->property("presentedSheet").value<QQuickItem*>() != nullptr; };
    if (!test::waitUntil([&] { return requirements->shown(); })) {
        return fail("the requirements sheet is not asked for after the walkthrough");
    }
    test::pump(500);
    if (sheetUp()) {
        return fail("the requirements sheet opened over the folder chooser");
    }
    QQuickItem* chooser = popupItem(dialog);
    if (!within(window->activeFocusItem(), chooser)) {
        return fail("the folder chooser does not have the focus: " + describe(window->activeFocusItem()).toStdString());
    }
    // Projects ▸ Sunrise with the arrows and Return, then Tab to Open and Return.
    QObject* browser = window->findChild<QObject*>(QStringLiteral("folderBrowser"));
    const auto chosen = [&] { return browser->property("targetName").toString(); };
    for (int press = 0; press < 10 && chosen() != QStringLiteral("Projects"); ++press) {
        QTest::keyClick(window, Qt::Key_Down);
        test::pump(30);
    }
    if (chosen() != QStringLiteral("Projects")) {
        return fail("Down does not choose Projects");
    }
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return browser->property("path").toString().endsWith(QStringLiteral("Projects")); }, 5000)) {
        return fail("Return did not go into Projects");
    }
    for (int press = 0; press < 10 && chosen() != QStringLiteral("Sunrise"); ++press) {
        QTest::keyClick(window, Qt::Key_Down);
        test::pump(30);
    }
    QQuickItem* open = findItem(chooser, QStringLiteral("folderOpen"));
    if (chosen() != QStringLiteral("Sunrise") || open == nullptr || !tabTo(window, open)) {
        return fail("Sunrise is not chosen, or Tab does not reach Open");
    }
    QTest::keyClick(window, Qt::Key_Return);
    app::ProjectModel* project = nullptr;
    if (!test::waitUntil([&] {
            project = harness.model().project();
            return project != nullptr && project->loaded() && findItem(window, "gridPage") != nullptr;
        })) {
        return fail("Open did not open Sunrise");
    }

    // The sheet now, over the project, with the focus, which it keeps while the project's views
    // come up under it.
    if (!test::waitUntil(sheetUp, 5000)) {
        return fail("the requirements sheet did not come up once the chooser closed");
    }
    QQuickItem* sheet = popupItem(window->findChild<QObject*>(QStringLiteral("requirementsSheet")));
    test::pump(1500);
    if (!within(window->activeFocusItem(), sheet)) {
        return fail("the sheet does not have the focus: " + describe(window->activeFocusItem()).toStdString());
    }
    QQuickItem* composer = findItem(window, "composerText");
    for (const char letter : std::string("hello")) {
        QTest::keyClick(window, letter);
    }
    test::pump(100);
    if (composer != nullptr && !composer->property("text").toString().isEmpty()) {
        return fail("typing over the sheet reached the composer under it");
    }
    const QList<QQuickItem*> sheetStops = tabRound(window, 60);
    for (QQuickItem* stop : sheetStops) {
        if (!within(stop, sheet)) {
            return fail("Tab left the sheet for " + describe(stop).toStdString());
        }
    }
    QQuickItem* done = findItem(sheet, QStringLiteral("done"));
    if (placeOf(sheetStops, done) < 0 || placeOf(sheetStops, findItem(sheet, QStringLiteral("checkAgain"))) < 0) {
        return fail("Tab does not reach the sheet's Done and Check Again");
    }
    for (int press = 0; press < 2 * sheetStops.size(); ++press) {
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        test::pump(15);
        if (!within(window->activeFocusItem(), sheet)) {
            return fail("Shift+Tab left the sheet for " + describe(window->activeFocusItem()).toStdString());
        }
    }
    if (!tabTo(window, done) || !ringShown(window) || !grab(window, "sheet-focus")) {
        return fail("no ring round the sheet's Done");
    }
    QTest::keyClick(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !sheetUp() && !requirements->shown(); }, 5000)) {
        return fail("Escape did not close the sheet");
    }
    if (composer == nullptr || !test::waitUntil([&] { return window->activeFocusItem() == composer; }, 3000)) {
        return fail("the focus did not go back to the composer: " + describe(window->activeFocusItem()).toStdString());
    }

    // The settings window from the keyboard, and back.
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QQuickWindow* settings = nullptr;
    if (!test::waitUntil([&] {
            settings = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
            return settings != nullptr && settings != window;
        })) {
        return fail("Ctrl+, did not bring the settings window with the keyboard");
    }
    const QList<QQuickItem*> settingStops = tabRound(settings);
    if (settingStops.size() < 3) {
        return fail("Tab finds too little in the settings window");
    }
    QTest::keyClick(settings, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !settings->isVisible() && QGuiApplication::focusWindow() == window; })) {
        return fail("once the settings window closed, the main window did not have the keyboard");
    }
    if (!test::waitUntil([&] { return window->activeFocusItem() == composer; }, 3000)) {
        return fail("the main window's focus is not where it was: " + describe(window->activeFocusItem()).toStdString());
    }
    return true;
}

bool projectByKeys(const fs::path& dir) {
    // The Claude Code the login shell finds: signed out, as the real one says it.
    const fs::path recordings = dir / "recordings";
    fs::create_directories(recordings);
    fs::create_directories(dir / "app" / "bin");
    test::writeFile(dir / "app" / "bin" / "claude",
                    "#!/bin/sh\n[ \"$1\" = --version ] && { echo '2.1.0 (Claude Code)'; exit 0; }\n"
                    "FAKE_CLAUDE_DIR='" + recordings.string() + "' CLAUDE_CONFIG_DIR='" + (dir / "claude-config").string() +
                        "' exec '" + test::helperPath("fake_claude").string() + "' \"$@\"\n");
    fs::permissions(dir / "app" / "bin" / "claude", fs::perms::owner_all);
    std::string script = "read\n";
    for (const auto& command : test::recordedTurn("signed-out.jsonl")) {
        script += command + "\n";
    }
    test::writeFile(recordings / "script-1", script + "read\n");
    // A terminal program, so "Open in Terminal" is offered.
    test::writeFile(dir / "terminal", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "terminal", fs::perms::owner_all);
    test::ScopedEnv terminal{"TERMINAL", (dir / "terminal").c_str()};

    test::RealModels models(dir / "models");
    models.letInstall();
    test::WindowHarness harness(dir / "app", [&](app::AppModel::Options& options) { models.adjust(options); });
    auto* requirements = qobject_cast<app::RequirementsModel*>(harness.model().requirements().object());
    harness.model().open(harness.makeProject("Harbor", {"anchor", "buoy", "crane", "dock", "ferry"}));
    app::ProjectModel* project = harness.model().project();
    QQuickWindow* window = harness.openWindow();
    if (requirements == nullptr || project == nullptr || window == nullptr) {
        return fail("the project window did not open");
    }
    window->resize(window->minimumWidth(), window->minimumHeight());
    if (!activate(window) || !test::waitUntil([&] { return project->loaded() && findItem(window, "gridPage"); })) {
        return fail("the project did not show");
    }
    QQuickItem* root = findItem(window, "rootView");
    const auto sheetUp = [&] { return root->property("presentedSheet").value<QQuickItem*>() != nullptr; };
    // The launch check finds the image model's key missing: its sheet is put away first.
    test::waitUntil([&] { return !requirements->checking() && requirements->report().settled(); });
    if (test::waitUntil(sheetUp, 2000)) {
        QTest::keyClick(window, Qt::Key_Escape);
        test::waitUntil([&] { return !sheetUp(); });
    }
    project->show(app::Route::ofSet(project->sets().front().id));
    auto* column = window->findChild<app::ChatColumn*>();
    const auto chat = [&] { return column != nullptr ? qobject_cast<AgentSession*>(column->current()) : nullptr; };
    if (!test::waitUntil([&] { return chat() != nullptr && chat()->status() == AgentSession::Status::ready; })) {
        return fail("the set's chat did not find its Claude Code");
    }
    QQuickItem* composer = findItem(window, "composerText");
    if (composer == nullptr || (!test::waitUntil([&] { return window->activeFocusItem() == composer; }, 3000) &&
                                !tabTo(window, composer))) {
        return fail("the composer does not take the focus: " + describe(window->activeFocusItem()).toStdString());
    }
    for (const char letter : std::string("Draw a harbor")) {
        QTest::keyClick(window, letter);
    }
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* copy = nullptr;
    if (!test::waitUntil([&] { return (copy = shownItem(window, "fixCopy")) != nullptr; })) {
        return fail("the signed-out turn offered no sign-in");
    }
    test::pump(800);
    QQuickItem* terminalButton = shownItem(window, "fixTerminal");
    QQuickItem* showRequirements = shownItem(window, "fixRequirements");
    if (terminalButton == nullptr || showRequirements == nullptr) {
        return fail("the sign-in offer lacks Open in Terminal or Show Requirements");
    }
    const QList<QQuickItem*> stops = tabRound(window);
    const qsizetype copyAt = placeOf(stops, copy);
    const qsizetype terminalAt = placeOf(stops, terminalButton);
    const qsizetype requirementsAt = placeOf(stops, showRequirements);
    std::printf("Tab in the project window: Copy %lld, Open in Terminal %lld, Show Requirements %lld of %lld stops\n",
                static_cast<long long>(copyAt), static_cast<long long>(terminalAt),
                static_cast<long long>(requirementsAt), static_cast<long long>(stops.size()));
    if (copyAt < 0 || terminalAt < 0 || requirementsAt < 0 || !(copyAt < terminalAt && terminalAt < requirementsAt)) {
        for (QQuickItem* stop : stops) {
            std::fprintf(stderr, "  stop: %s\n", qPrintable(describe(stop)));
        }
        return fail("Tab does not reach Copy, Open in Terminal and Show Requirements in that order");
    }
    if (placeOf(stops, findItem(window, "iconGrid")) < 0) {
        return fail("Tab does not reach the grid");
    }
    if (!tabTo(window, terminalButton) || !ringShown(window) || !grab(window, "signed-out-focus")) {
        return fail("no ring round Open in Terminal");
    }

    // Show Requirements: the sheet with the focus, and back to the button.
    if (!tabTo(window, showRequirements)) {
        return fail("Tab does not reach Show Requirements");
    }
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil(sheetUp, 5000)) {
        return fail("Show Requirements did not open the sheet");
    }
    QQuickItem* sheet = popupItem(window->findChild<QObject*>(QStringLiteral("requirementsSheet")));
    // It starts at its Done, not mid-sheet.
    QQuickItem* sheetDone = findItem(sheet, QStringLiteral("done"));
    if (!test::waitUntil([&] { return sheetDone != nullptr && window->activeFocusItem() == sheetDone; }, 3000)) {
        return fail("the sheet Show Requirements opened starts at " + describe(window->activeFocusItem()).toStdString() +
                    ", not at Done");
    }
    QTest::keyClick(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !sheetUp() && window->activeFocusItem() == showRequirements; }, 5000)) {
        return fail("Escape did not give the focus back to Show Requirements: " +
                    describe(window->activeFocusItem()).toStdString());
    }
    if (!ringShown(window)) {
        return fail("Show Requirements has the focus back but no ring");
    }

    // The arrows with the ring on a sidebar row: the selection and the focus go to the grid.
    QQuickItem* library = findItem(window, "libraryRow");
    QQuickItem* grid = findItem(window, "iconGrid");
    QQuickItem* selection = findItem(window, "selectionRing");
    if (library == nullptr || grid == nullptr || selection == nullptr || !tabTo(window, library) || !ringShown(window)) {
        return fail("Tab does not reach the Library row");
    }
    QTest::keyClick(window, Qt::Key_Space);
    test::pump(300);
    QTest::keyClick(window, Qt::Key_Right);
    if (!test::waitUntil([&] { return window->activeFocusItem() == grid && project->selection().has_value(); }, 3000)) {
        return fail("Right did not bring the focus to the grid: " + describe(window->activeFocusItem()).toStdString());
    }
    QTest::keyClick(window, Qt::Key_Right);
    test::pump(300);
    if (ringShown(window) || !showing(selection) ||
        selection->property("border").value<QObject*>()->property("color").value<QColor>() != app::Theme::blue() ||
        !grab(window, "grid-focus")) {
        return fail("the grid's selected icon is not the one ring");
    }
    QTest::keyClick(window, Qt::Key_Tab);
    test::pump(100);
    if (window->activeFocusItem() == grid || !ringShown(window)) {
        return fail("Tab did not leave the grid for the next control");
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    test::TempDir dir;
    test::WindowProgram program(argc, argv);
    if (!program.named("first_run_keys_grab")) {
        return 2;
    }
    output = program.output();
    const bool done = firstRun(dir.path() / "first") && projectByKeys(dir.path() / "project");
    return done ? 0 : 1;
}
