// Where the keyboard's cursor is when a popover or menu opens from the keyboard, on a real X
// server in the real windows:
//   - the project switcher opens on the open project's row; Down and Up go from row to row down
//     to "Open Folder…" and back, and Escape gives the focus back to the switcher (switcher.png);
//   - the composer's options popover opens on its first choice (options.png);
//   - the settings window's "Draws with" menu opens with its first entry current, Down moves on
//     (draws-with.png); a key field put away with Escape gives the focus back to "Add Key…", and
//     a key saved with Return or with Save gives it to "Replace…" (key-saved.png);
//   - the requirements sheet says what image.json chooses now: the custom endpoint written after
//     launch, not the Codex read then (sheet-image-json.png).
// Grabs land in the folder named on the command line. Fails when a step does not happen.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"
#include "core/Generator/ImageSettings.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Settings/ImageModelHarness.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/KeyWalk.hpp"
#include "tests/app/Support/WindowHarness.hpp"
#include "tests/app/Support/WindowProgram.hpp"

// Walks through three windows of the application with simulated key presses and checks, after the
// presses that matter, which item holds the focus. main runs projectWindow, settingsWindow and
// sheetWords in turn; each builds its own harness over its own folder, waits until its window is
// ready, and then drives it. Steps return bool and are chained with &&, so the first failure
// prints its reason, skips the rest and makes the exit code 1. Steps on one window share its
// focus: each starts where the one before left it, so their order matters.
Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvanta;
using test::describe;
using test::findItem;
using test::showing;
using test::within;

// Where grab() writes. main sets it before the first window opens, so no step may grab earlier
// than that.
QString output;

// Gives false whatever the message, so a step can print its reason and end with a single return.
bool fail(const std::string& what) {
    std::fprintf(stderr, "panels by keys: %s\n", what.c_str());
    return false;
}

bool grab(QQuickWindow* window, const char* name) {
    return test::grabTo(window, output, QString::fromLatin1(name), 500);
}

using test::key;

// Polls, since the focus may move some time after the key press. Only the focus is waited for: the
// item is looked up once, by the caller, and must exist by then. A null item fails at once, so a
// lookup's result can be passed in unchecked. On failure the message names the item that has the
// focus after the wait.
bool focusedOn(QQuickWindow* window, const QQuickItem* item, const char* what) {
    if (item == nullptr || !test::waitUntil([&] { return window->activeFocusItem() == item; }, 3000)) {
        return fail(std::string("the focus is on ") + describe(window->activeFocusItem()).toStdString() + ", not on " +
                    what);
    }
    return true;
}

// Expects recents in the order the switcher lists them, without the open project, whose row comes
// first under its own name. Leaves the popover closed and the focus on the switcher's button, from
// where the next step tabs on.
bool switcher(QQuickWindow* window, const std::vector<std::string>& recents) {
    QQuickItem* button = findItem(window, "projectButton");
    if (button == nullptr || !test::tabTo(window, button)) {
        return fail("Tab does not reach the project switcher");
    }
    key(window, Qt::Key_Return);
    QQuickItem* current = nullptr;
    // The row is looked up again on each poll, as it may not exist before the popover is built;
    // the assignment inside the condition keeps the one found for the checks below.
    if (!test::waitUntil([&] { return (current = findItem(window, "currentProjectRow")) != nullptr && showing(current); },
                         3000)) {
        return fail("the switcher did not open");
    }
    // Focus alone is not enough: the ring that shows it to the user must be drawn too.
    if (!focusedOn(window, current, "the open project's row") || !test::ringShown(window)) {
        return fail("the switcher opened with no keyboard cursor on its first row");
    }
    // Down row by row: the recent folders in the list's order, then "Open Folder…", where it stays.
    std::vector<std::string> walked;
    QQuickItem* openFolder = findItem(window, "openFolderRow");
    // Ten presses are a limit, so a cursor that never reaches the last row cannot loop for ever.
    // With two recent folders three presses do: first folder, second folder, "Open Folder…".
    for (int press = 0; press < 10 && window->activeFocusItem() != openFolder; ++press) {
        key(window, Qt::Key_Down);
        QQuickItem* focus = window->activeFocusItem();
        // The focus sits on a child of the row, and the row's own name carries the path, so the
        // parent is asked. Dropping the seven characters of "recent:" turns "recent:/a/b" into
        // "/a/b".
        QQuickItem* recent = focus != nullptr ? focus->parentItem() : nullptr;
        if (recent != nullptr && recent->objectName().startsWith(QStringLiteral("recent:"))) {
            walked.push_back(recent->objectName().mid(7).toStdString());
        } else if (focus != openFolder) {
            return fail("Down went to " + describe(focus).toStdString());
        }
    }
    // Comparing whole lists catches a row that is skipped, repeated or out of order. The focus is
    // checked as well because the loop also ends when its ten presses run out.
    if (walked != recents || window->activeFocusItem() != openFolder) {
        return fail("Down does not go through the recent folders to Open Folder…");
    }
    // One press more than needed: the list must not wrap round to its first row.
    key(window, Qt::Key_Down);
    if (window->activeFocusItem() != openFolder) {
        return fail("Down left the last row");
    }
    // Back onto the last recent folder, so the picture shows the cursor on a folder's row. This
    // press counts in the way up below.
    key(window, Qt::Key_Up);
    if (!grab(window, "switcher")) {
        return false;
    }
    // With two folders the cursor is on the second after the Up above; two more presses take it to
    // the first folder and then to the open project's row.
    for (std::size_t press = 0; press < recents.size(); ++press) {
        key(window, Qt::Key_Up);
    }
    if (!focusedOn(window, current, "the open project's row after Up")) {
        return false;
    }
    // The same check at the top: Up on the first row must not wrap to the last.
    key(window, Qt::Key_Up);
    if (window->activeFocusItem() != current) {
        return fail("Up left the first row");
    }
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !showing(current); }, 3000) || !focusedOn(window, button, "the switcher")) {
        return fail("Escape did not close the switcher and give the focus back");
    }
    return true;
}

// Needs the options button enabled, which projectWindow waits for before any key is pressed.
bool optionsPopover(QQuickWindow* window) {
    QQuickItem* button = findItem(window, "optionsButton");
    if (button == nullptr || !test::tabTo(window, button)) {
        return fail("Tab does not reach the composer's options");
    }
    key(window, Qt::Key_Return);
    QQuickItem* content = nullptr;
    if (!test::waitUntil([&] { return (content = findItem(window, "popoverContent")) != nullptr && showing(content); },
                         3000)) {
        return fail("the options popover did not open");
    }
    // Its first choice: the first control of its first section.
    QQuickItem* first = findItem(findItem(content, QStringLiteral("agentSection")), QStringLiteral("chip:claude"));
    // The lookup may have found nothing; focusedOn turns that into a failure.
    if (!focusedOn(window, first, "the popover's first choice") || !test::ringShown(window)) {
        return fail("the options popover opened with no keyboard cursor on its first choice");
    }
    if (!grab(window, "options")) {
        return false;
    }
    key(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !showing(content); }, 3000) || !focusedOn(window, button, "the options button")) {
        return fail("Escape did not close the options and give the focus back");
    }
    return true;
}

bool projectWindow(const fs::path& dir) {
    test::WindowHarness harness(dir);
    // A Claude Code the login shell finds, so the composer's options can open.
    test::writeFile(dir / "bin" / "claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
    // The shell can run the script only once it is executable.
    fs::permissions(dir / "bin" / "claude", fs::perms::owner_all);
    // Two folders opened before: the switcher lists them.
    const fs::path earlier = harness.makeProject("Lighthouse", {"lamp"});
    const fs::path before = harness.makeProject("Orchard", {"apple"});
    // Harbor is opened last and so is the current project; Lighthouse and Orchard are left as the
    // other recent folders.
    harness.model().open(earlier);
    harness.model().open(before);
    harness.model().open(harness.makeProject("Harbor", {"anchor", "buoy", "crane"}));
    QQuickWindow* window = harness.openWindow();
    app::ProjectModel* project = nullptr;
    // The project is read from the model anew on each poll and may be null at first, so loaded()
    // is asked only after the null check.
    if (window == nullptr || !test::activate(window) || !test::waitUntil([&] {
            project = harness.model().project();
            return project != nullptr && project->loaded() && findItem(window, "gridPage") != nullptr;
        })) {
        return fail("the project window did not come up");
    }
    // Comes after the wait for loaded(), since front() needs a set to be there.
    project->show(app::Route::ofSet(project->sets().front().id));
    if (!test::waitUntil([&] {
            QQuickItem* options = findItem(window, "optionsButton");
            return options != nullptr && options->isEnabled();
        })) {
        return fail("the chat found no Claude Code");
    }
    test::pump(800);
    std::vector<std::string> recents;
    for (const std::string& path : harness.model().otherRecents()) {
        recents.push_back(path);
    }
    // Without this count an empty list would pass: the walk would meet no folder and still equal
    // recents.
    if (recents.size() != 2) {
        return fail("the switcher has not the two folders opened before");
    }
    return switcher(window, recents) && optionsPopover(window);
}

// Rows use the same names for their parts, so the search is kept inside one provider's row:
// "openai" and "addKey" look for "addKey" under "keyRow_openai". Each call searches again, which
// matters after a row has swapped its button for a field.
QQuickItem* inRow(QQuickWindow* window, const char* provider, const char* name) {
    return findItem(findItem(window, (std::string("keyRow_") + provider).c_str()), QString::fromLatin1(name));
}

bool drawsWith(QQuickWindow* window) {
    QQuickItem* button = findItem(window, "providerButton");
    if (button == nullptr || !test::tabTo(window, button)) {
        return fail("Tab does not reach \"Draws with\"");
    }
    key(window, Qt::Key_Return);
    // A popup is a QObject but not a QQuickItem, so it is found with findChild and read through
    // its properties.
    QObject* menu = window->findChild<QObject*>(QStringLiteral("providerMenu"));
    if (menu == nullptr || !test::waitUntil([&] { return menu->property("opened").toBool(); }, 3000)) {
        return fail("\"Draws with\" opened no menu");
    }
    // The first entry that can be chosen is current.
    int first = -1;
    // Entries that are disabled or give no item are passed over: if entry 0 is disabled and entry
    // 1 enabled, first becomes 1. It stays -1 when nothing can be chosen.
    for (int at = 0; at < menu->property("count").toInt() && first < 0; ++at) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, at));
        if (entry != nullptr && entry->isEnabled()) {
            first = at;
        }
    }
    // The test for -1 has to come first: a menu with no current entry also has currentIndex -1,
    // and the two would match.
    if (first < 0 || menu->property("currentIndex").toInt() != first) {
        return fail("the menu opened with entry " + std::to_string(menu->property("currentIndex").toInt()) +
                    " current, not its first, " + std::to_string(first));
    }
    if (!grab(window, "draws-with")) {
        return false;
    }
    key(window, Qt::Key_Down);
    // Any later entry will do, as disabled ones may lie between. Staying put or wrapping to the
    // top fails.
    if (menu->property("currentIndex").toInt() <= first) {
        return fail("Down does not move the menu's cursor");
    }
    key(window, Qt::Key_Escape);
    // Waits on "visible" and not on "opened", because a popup stays visible until its closing
    // transition has ended.
    if (!test::waitUntil([&] { return !menu->property("visible").toBool(); }, 3000) ||
        !test::waitUntil([&] { return within(window->activeFocusItem(), button); }, 3000)) {
        return fail("Escape did not close the menu and give the focus back");
    }
    return true;
}

// Tries three ways out of a key field: Escape, then Return on OpenAI's row, then Save on
// OpenRouter's. Both rows must start without a key, or they would offer no "Add Key…".
bool keyFields(QQuickWindow* window, test::ImageModelHarness& harness) {
    // Escape puts the field away: the focus is back on "Add Key…".
    QQuickItem* add = inRow(window, "openai", "addKey");
    if (add == nullptr || !test::tabTo(window, add)) {
        return fail("Tab does not reach OpenAI's Add Key…");
    }
    key(window, Qt::Key_Return);
    if (!focusedOn(window, inRow(window, "openai", "keyField"), "the key field")) {
        return false;
    }
    key(window, Qt::Key_Escape);
    // The item found before the field opened is expected back, so the row has to keep its button
    // while the field shows.
    if (!focusedOn(window, add, "Add Key… after Escape") || !test::ringShown(window)) {
        return fail("no ring round Add Key… after Escape");
    }
    // Escape must be used up by the field and not reach the window, which would close on it.
    if (!window->isVisible()) {
        return fail("Escape in the key field closed the settings window");
    }
    // Return in the field saves: the key is kept and "Replace…" takes the focus.
    key(window, Qt::Key_Return);
    // Looked up again, as the field may be a new item the second time.
    if (!focusedOn(window, inRow(window, "openai", "keyField"), "the key field again")) {
        return false;
    }
    test::typeText(window, "sk-proj-good-0123456789");
    key(window, Qt::Key_Return);
    // Store, row and focus are awaited one after another, so the message tells which of them
    // failed.
    if (!test::waitUntil([&] { return harness.store().key(ImageProvider::openai).has_value(); }, 10000)) {
        return fail("Return in the key field saved no key");
    }
    // This wait has to stand before focusedOn, which would fail at once if "Replace…" did not
    // exist yet.
    if (!test::waitUntil([&] { return showing(inRow(window, "openai", "replaceKey")); }, 10000)) {
        return fail("the saved key's row shows no Replace…");
    }
    if (!focusedOn(window, inRow(window, "openai", "replaceKey"), "Replace… after saving") || !test::ringShown(window)) {
        return fail("no ring round Replace… after saving");
    }
    if (!grab(window, "key-saved")) {
        return false;
    }
    // Save pressed from the keyboard does the same.
    QQuickItem* addRouter = inRow(window, "openrouter", "addKey");
    if (addRouter == nullptr || !test::tabTo(window, addRouter)) {
        return fail("Tab does not reach OpenRouter's Add Key…");
    }
    key(window, Qt::Key_Return);
    if (!focusedOn(window, inRow(window, "openrouter", "keyField"), "OpenRouter's key field")) {
        return false;
    }
    test::typeText(window, "sk-or-good-0123456789");
    // Moves the focus off the field, so that the next Return presses the button instead of being
    // taken by the field.
    if (!test::tabTo(window, inRow(window, "openrouter", "saveKey"))) {
        return fail("Tab does not reach Save");
    }
    key(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return harness.store().key(ImageProvider::openrouter).has_value(); }, 10000)) {
        return fail("Save saved no key");
    }
    return focusedOn(window, inRow(window, "openrouter", "replaceKey"), "Replace… after Save");
}

bool settingsWindow(const fs::path& dir) {
    test::ImageModelHarness harness(dir);
    QQuickWindow* window = harness.openSettings();
    if (window == nullptr || !test::activate(window) ||
        !test::waitUntil([&] { return harness.model().images().loaded() && findItem(window, "providerButton"); })) {
        return fail("the settings window did not come up");
    }
    test::pump(800);
    return drawsWith(window) && keyFields(window, harness);
}

// The requirements sheet over the real requirements model and the application's own image-model
// choice, its image.json in a folder of its own, written after the launch read it.
bool sheetWords(const fs::path& dir) {
    // Declared before the harness, so it is destroyed after it: the harness's options are adjusted
    // by this object.
    test::RealModels models(dir / "models");
    models.letInstall();
    test::WindowHarness harness(dir / "app", [&](app::AppModel::Options& options) {
        models.adjust(options);
        // Must follow adjust(), so that nothing adjust() put here stays in place of the
        // application's own choice.
        options.requirementsModel.image = {};
    });
    auto* requirements = qobject_cast<app::RequirementsModel*>(harness.model().requirements().object());
    QQuickWindow* window = harness.openWindow();
    if (requirements == nullptr || window == nullptr || !test::activate(window)) {
        return fail("the main window did not come up");
    }
    QQuickItem* root = findItem(window, "rootView");
    const auto sheetUp = [&] { return root->property("presentedSheet").value<QQuickItem*>() != nullptr; };
    if (!test::waitUntil([&] { return !requirements->checking() && requirements->report().settled(); })) {
        return fail("the launch check did not end");
    }
    // The sheet may come up by itself after the launch check. If it does, Escape puts it away, so
    // that it is opened afresh once image.json has changed; if it does not, that is no failure.
    if (test::waitUntil(sheetUp, 3000)) {
        key(window, Qt::Key_Escape);
        test::waitUntil([&] { return !sheetUp(); });
    }
    // Fixes the starting point: only when the model is known to have read Codex does a later
    // "Custom" prove that the file was read again.
    if (!test::waitUntil([&] {
            const auto image = requirements->report().image;
            return image.kind == agent::ImageChoiceProbe::Kind::chosen && image.provider == ImageProvider::codex;
        })) {
        return fail("the launch did not read Codex as the image model");
    }
    ImageSettings custom;
    custom.provider = ImageProvider::custom;
    custom.baseURL = "https://images.example/v1";
    custom.setModel("img-1", ImageProvider::custom);
    // The variable names a folder, so image.json's parent is passed. This sends the file to the
    // harness's own folder, and it must be written before the sheet is shown.
    custom.save({{"KORVANTA_CONFIG_DIR", harness.imageJSON().parent_path().string()}});
    requirements->setShown(true);
    QQuickItem* row = nullptr;
    if (!test::waitUntil([&] {
            // Cleared on each poll, so that a row from an earlier pass is not kept once the list
            // has been rebuilt. Rows share one object name and are told apart by title.
            row = nullptr;
            for (QQuickItem* each : test::findItems(window->contentItem(), QStringLiteral("requirementRow"))) {
                if (each->property("title").toString() == QStringLiteral("Image model")) {
                    row = each;
                }
            }
            return sheetUp() && row != nullptr && row->property("label").toString() == QStringLiteral("Custom");
        })) {
        return fail("the sheet's image row says " + (row ? row->property("label").toString().toStdString() : "nothing") +
                    ", not what image.json chooses");
    }
    const QString detail = row->property("detail").toString();
    // The label may be right while the text beneath is old, so the detail must name image.json and
    // must no longer mention Codex.
    if (!detail.contains(QStringLiteral("image.json")) || detail.contains(QStringLiteral("Codex"))) {
        return fail("the image row's words: " + detail.toStdString());
    }
    window->resize(1180, 900);
    return grab(window, "sheet-image-json");
}

} // namespace

// Exits with 0 when the steps pass, 1 when one fails and 2 when the program's arguments are not
// accepted. The temporary folder is declared first and so outlives the program object.
int main(int argc, char** argv) {
    test::TempDir dir;
    test::WindowProgram program(argc, argv);
    if (!program.named("panel_keys_grab")) {
        return 2;
    }
    output = program.output();
    // Separate subfolders keep one window's projects, keys and image.json out of the next one's.
    const bool done = projectWindow(dir.path() / "project") && settingsWindow(dir.path() / "settings") &&
                      sheetWords(dir.path() / "words");
    return done ? 0 : 1;
}
