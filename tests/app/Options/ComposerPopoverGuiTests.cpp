/*
 * Opens the composer popover in a QML window, presses its chips, menu and buttons, and checks both
 * the items on screen and the state behind them. Each test builds an OptionsFixture over a
 * temporary folder, with the image settings as JSON and the provider keys, then opens the harness
 * window and after it the popover. Items are found by name, such as "chip:codex". A press takes
 * effect through the event loop, so its results are waited for before the state is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include "app/Look/MenuContent.hpp"
#include "app/Options/ChipListModel.hpp"
#include "app/Options/ComposerPopoverModel.hpp"
#include "tests/app/Options/OptionsFixture.hpp"

using namespace korvanta;
using korvanta::test::findItem;
using korvanta::test::showing;
using korvanta::test::waitUntil;
namespace fs = std::filesystem;

namespace {

const QString harnessQML = QStringLiteral(KORVANTA_SOURCE_ROOT "/tests/app/Options/programs/OptionsHarness.qml");

// Titles as the model holds them, whether or not their items have been built yet.
QStringList titles(const app::ChipListModel& chips) {
    QStringList out;
    for (const auto& chip : chips.chips()) {
        out << QString::fromStdString(chip.title);
    }
    return out;
}

// Gives an empty text for an item that is missing or hidden, so a test can poll with it before the
// row exists.
QString rowText(QQuickWindow* window, const char* name) {
    QQuickItem* item = findItem(window, name);
    return item != nullptr && showing(item) ? item->property("text").toString() : QString();
}

// Skips hidden lines, so an empty list means that no detail is on screen.
QStringList detailLines(QQuickWindow* window) {
    QStringList lines;
    for (QQuickItem* item : test::findItems(window->contentItem(), "detailLine")) {
        if (showing(item)) {
            lines << item->property("text").toString();
        }
    }
    return lines;
}

} // namespace

// A chat with a transcript keeps its agent; the user's Markdown skills follow the built-in
// styles; "Custom skill" closes the popover and opens the skills folder it made.
TEST(ComposerPopover, LockedAgentSkillsFolderAndCustomSkill) {
    test::TempDir dir;
    // The provider in this JSON is the one for images; the chat's agent is Claude, as the chosen
    // chip below shows.
    test::OptionsFixture fixture(dir.path(), R"({"provider":"codex"})", {});
    const fs::path folder = fixture.skills().folder();
    fs::create_directories(folder);
    test::writeFile(folder / "Neon.md", "# Neon\n");
    test::writeFile(folder / "bold.MD", "# Bold\n");
    // Neither this file nor the next may become a style chip: one is hidden by its leading dot,
    // the other is not Markdown.
    test::writeFile(folder / ".hidden.md", "x");
    test::writeFile(folder / "notes.txt", "x");
    QQuickWindow* window = fixture.open(harnessQML);
    ASSERT_NE(window, nullptr);
    fixture.openPopover();

    QQuickItem* codex = findItem(window, "chip:codex");
    ASSERT_NE(codex, nullptr);
    EXPECT_FALSE(codex->isEnabled());
    // The lock is checked in the model and on the item, so a binding lost between the two would
    // show up. Codex is the second agent chip, hence index 1.
    const app::OptionChip codexChip = fixture.popoverModel()->agents().chips().at(1);
    EXPECT_FALSE(codexChip.enabled);
    EXPECT_EQ(codexChip.help, "A chat keeps its agent. Start a new chat to switch.");
    EXPECT_EQ(codex->property("help").toString(), "A chat keeps its agent. Start a new chat to switch.");
    QQuickItem* claude = findItem(window, "chip:claude");
    ASSERT_NE(claude, nullptr);
    EXPECT_TRUE(claude->isEnabled());
    EXPECT_TRUE(claude->property("chosen").toBool());

    // Opening lists the skills folder.
    ASSERT_TRUE(waitUntil([&] { return titles(fixture.popoverModel()->styles()).contains("Neon"); }));
    // "bold" comes before "Neon", although a plain comparison of bytes would put the capital N
    // first, so the order of the files ignores case.
    EXPECT_EQ(titles(fixture.popoverModel()->styles()),
              (QStringList{"Adaptive", "Soft 3D", "Glass", "Lettermark", "Mono mark", "Mascot", "Hardware", "Glyph",
                           "Scene", "bold", "Neon", "None"}));
    // A file's chip is named after the full path of the file.
    QQuickItem* neon = findItem(window, ("chip:" + (folder / "Neon.md").string()).c_str());
    ASSERT_NE(neon, nullptr);
    EXPECT_EQ(neon->property("symbol").toString(), "doc.text");
    // Nothing has been picked so far, and the adaptive style is on.
    EXPECT_TRUE(findItem(window, "chip:adaptive")->property("chosen").toBool());

    // A pick leaves the popover open and moves the on mark.
    test::clickItem(window, neon);
    ASSERT_TRUE(waitUntil([&] { return neon->property("chosen").toBool(); }));
    EXPECT_TRUE(fixture.popoverOpen());
    // The pick reaches the skills store too, not only the mark on the chip.
    EXPECT_EQ(fixture.skills().active(), DesignSkill::file(folder / "Neon.md"));

    // The Custom skill chip sits after None, closes the popover and opens the folder.
    QQuickItem* none = findItem(window, "chip:none");
    QQuickItem* custom = findItem(window, "chip:custom");
    ASSERT_NE(custom, nullptr);
    // The chips may wrap, so coming after None means a lower row, or the same row further to the
    // right.
    EXPECT_TRUE(custom->y() > none->y() || (custom->y() == none->y() && custom->x() > none->x()));
    // Removed while the popover is open, so that the press has to make the folder again; otherwise
    // the directory check at the end would pass on the one made above.
    fs::remove_all(folder);
    test::clickItem(window, custom);
    ASSERT_TRUE(waitUntil([&] { return !fixture.popoverOpen(); }));
    ASSERT_EQ(fixture.openedFolders.size(), 1u);
    EXPECT_EQ(fixture.openedFolders.front(), folder);
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder is made before it is opened";
}

// A skills folder that cannot be made is told in the chat, and nothing is opened.
TEST(ComposerPopover, ASkillsFolderThatCannotBeMadeLeavesANotice) {
    test::TempDir dir;
    test::OptionsFixture fixture(dir.path(), R"({"provider":"codex"})", {});
    const fs::path folder = fixture.skills().folder();
    fs::create_directories(folder.parent_path());
    // A regular file takes the folder's path, so making a directory there fails whatever rights
    // the test runs with.
    test::writeFile(folder, "a file where the folder belongs");
    QQuickWindow* window = fixture.open(harnessQML);
    ASSERT_NE(window, nullptr);
    fixture.openPopover();
    // Counted before the press, so that one row more can be put down to it.
    const std::size_t rows = fixture.session().rows().size();
    test::clickItem(window, findItem(window, "chip:custom"));
    ASSERT_TRUE(waitUntil([&] { return !fixture.popoverOpen(); }));
    EXPECT_TRUE(fixture.openedFolders.empty());
    ASSERT_EQ(fixture.session().rows().size(), rows + 1);
    const auto* notice = fixture.session().rows().back().kind.as<app::AgentRow::Kind::Notice>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text, "Couldn't open the skills folder");
    // `rfind` from position 0 tests only the start of the text. What follows the colon is the
    // reason for the failure, whose wording is left open.
    EXPECT_EQ(notice->detail.value_or("").rfind("Cannot create " + folder.string() + ": ", 0), 0u);
}

// Without keys the two providers carry a plus and lead to the settings instead of choosing.
TEST(ComposerPopover, ProvidersWithoutAKeyLeadToTheSettings) {
    test::TempDir dir;
    // No keys are passed, which is what puts the plus on both providers.
    test::OptionsFixture fixture(dir.path(), R"({"provider":"codex"})", {});
    QQuickWindow* window = fixture.open(harnessQML);
    ASSERT_NE(window, nullptr);
    for (const char* provider : {"openai", "openrouter"}) {
        // Opened anew in each pass, because the press in the pass before closed it.
        fixture.openPopover();
        QQuickItem* chip = findItem(window, (std::string("image:") + provider).c_str());
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->property("symbol").toString(), "plus");
        EXPECT_FALSE(chip->property("chosen").toBool());
        test::clickItem(window, chip);
        ASSERT_TRUE(waitUntil([&] { return !fixture.popoverOpen(); }));
        ASSERT_TRUE(waitUntil([&] { return fixture.settingsOpened().contains(provider); }));
    }
    // The exact list shows that each press opened the settings once, for its own provider.
    EXPECT_EQ(fixture.settingsOpened(), (QStringList{"openai", "openrouter"}));
    // Neither press changed the provider in use.
    EXPECT_EQ(fixture.images().model().images().provider(), "codex");
}

// OpenRouter chosen before its models were ever listed: the row loads them, then asks for a
// pick; a failed list offers Retry, and a popover opened again asks nothing more.
TEST(ComposerPopover, OpenRouterLoadsItsModelsOnceAndAFailureIsNotAskedAgain) {
    test::TempDir dir;
    test::OptionsFixture fixture(dir.path(), R"({"provider":"openrouter"})", {{ImageProvider::openrouter, "or-good-1"}});
    // Set before the popover opens, since opening is what sends the request.
    fixture.images().failListing = false;
    QQuickWindow* window = fixture.open(harnessQML);
    ASSERT_NE(window, nullptr);
    // Collects the row's form now and at each change, so a form that shows only briefly is caught
    // as well. Without duplicates the path must be loading, then menu; a passing "failed" or
    // "empty" would stand out.
    QStringList forms{fixture.popoverModel()->imageRow().value("form").toString()};
    QObject::connect(fixture.popoverModel(), &app::ComposerPopoverModel::imagesChanged,
                     [&] { forms << fixture.popoverModel()->imageRow().value("form").toString(); });
    EXPECT_EQ(fixture.images().listRequests.load(), 0) << "nothing is asked before the popover shows";
    fixture.openPopover();
    ASSERT_TRUE(waitUntil([&] { return rowText(window, "modelTitle") == "Choose a model"; }));
    forms.removeDuplicates();
    EXPECT_EQ(forms, (QStringList{"loading", "menu"}));
    EXPECT_EQ(detailLines(window), QStringList{"Pick a model, or renders fail."});
    EXPECT_TRUE(findItem(window, "image:openrouter")->property("chosen").toBool());
    EXPECT_EQ(fixture.images().listRequests.load(), 1);

    // The model menu opens over the popover and a press in it leaves the popover open; a pick
    // takes the model and the row shows it.
    test::clickItem(window, findItem(window, "modelButton"));
    // A menu is a popup and not an item in the window's visual tree, so it is looked up as a child
    // object rather than with `findItem`.
    auto* menu = window->findChild<QObject*>("popoverModelMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QQuickItem* opener = nullptr;
    // Called by name through the meta-object; `opener` stays null when there is no such item, and
    // the check below stops the test.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, opener), Q_ARG(int, 0));
    ASSERT_NE(opener, nullptr);
    test::clickItem(window, opener);
    // Leaves time for a close that the press might have caused; a check right after the click
    // could pass too early.
    test::pump(100);
    EXPECT_TRUE(fixture.popoverOpen());
    auto* content = qobject_cast<app::MenuContent*>(menu->property("content").value<QObject*>());
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->count(), 4);
    // The maker is looked up by title, so the test does not depend on the order of the entries; -1
    // stands for not found.
    int maker = -1;
    for (int i = 0; i < content->count(); ++i) {
        if (content->entries()[static_cast<std::size_t>(i)].title == QStringLiteral("Black Forest Labs")) {
            maker = i;
        }
    }
    ASSERT_GE(maker, 0);
    // The model is picked by triggering its entry in the submenu's content, not by a click. If no
    // title matches, nothing is triggered and the wait after the loop fails.
    app::MenuContent* models = content->entries()[static_cast<std::size_t>(maker)].submenu;
    for (int i = 0; i < models->count(); ++i) {
        if (models->entries()[static_cast<std::size_t>(i)].title == QStringLiteral("Image 2 Pro")) {
            models->trigger(i);
        }
    }    ASSERT_TRUE(waitUntil([&] { return rowText(window, "modelTitle") == "Image 2 Pro"; }));
    // The settings keep the model's id, while the row shows its name and maker.
    EXPECT_EQ(fixture.images().model().images().model("openrouter"), "m5");
    EXPECT_EQ(rowText(window, "modelMaker"), "Black Forest Labs");
    // The warning to pick a model goes once one is chosen.
    EXPECT_TRUE(detailLines(window).isEmpty());
    EXPECT_TRUE(fixture.popoverOpen());
}

TEST(ComposerPopover, AFailedListShowsRetryAndReopeningAsksNothing) {
    test::TempDir dir;
    test::OptionsFixture fixture(dir.path(), R"({"provider":"openrouter"})", {{ImageProvider::openrouter, "or-good-1"}});
    fixture.images().failListing = true;
    QQuickWindow* window = fixture.open(harnessQML);
    ASSERT_NE(window, nullptr);
    fixture.openPopover();
    ASSERT_TRUE(waitUntil([&] { return showing(findItem(window, "retryButton")); }));
    ASSERT_EQ(detailLines(window).size(), 1);
    // The status code of the failed answer reaches the user's text.
    EXPECT_TRUE(detailLines(window).front().contains("502")) << detailLines(window).front().toStdString();
    // Taken as a base instead of assumed to be 1, so the checks below measure only what reopening
    // and Retry add.
    const int asked = fixture.images().listRequests.load();
    QMetaObject::invokeMethod(fixture.popover(), "close");
    ASSERT_TRUE(waitUntil([&] { return !fixture.popoverOpen(); }));
    fixture.openPopover();
    // Gives a request wrongly started by reopening time to be counted.
    test::pump(200);
    EXPECT_EQ(fixture.images().listRequests.load(), asked);
    EXPECT_TRUE(showing(findItem(window, "retryButton")));

    // Retry asks again; the list now loads.
    fixture.images().failListing = false;
    test::clickItem(window, findItem(window, "retryButton"));
    ASSERT_TRUE(waitUntil([&] { return rowText(window, "modelTitle") == "Choose a model"; }));
    // One press of Retry sends exactly one request.
    EXPECT_EQ(fixture.images().listRequests.load(), asked + 1);
    EXPECT_TRUE(fixture.popoverOpen());
}
