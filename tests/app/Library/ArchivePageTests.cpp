#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/App/KeyMonitor.hpp"
#include "app/Library/ArchivePage.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Project/IconCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/LiveRender.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

IconSnapshot snapshot(const std::string& set, const std::string& slug, const std::string& title) {
    Icon icon;
    icon.slug = slug;
    icon.title = title;
    return IconSnapshot(icon, set, {}, {}, std::nullopt);
}

TEST(ArchivePageTexts, ConfirmationsSayWhatLeavesTheDisk) {
    const auto sunrise = snapshot("set-004", "sunrise-2", "Sunrise");
    EXPECT_EQ(ArchivePage::deleteTitle({sunrise}), "Delete \"Sunrise\"?");
    EXPECT_EQ(ArchivePage::deleteMessage({sunrise}),
              "This removes its folder, set-004/sunrise-2, and its render from disk. It can't be undone.");
    const std::vector<IconSnapshot> three = {sunrise, snapshot("set-004", "a", "A"), snapshot("set-001", "b", "B")};
    EXPECT_EQ(ArchivePage::deleteTitle(three), "Delete 3 Icons?");
    EXPECT_EQ(ArchivePage::deleteMessage(three),
              "This removes their folders and renders from disk. It can't be undone.");
    EXPECT_EQ(ArchivePage::deleteTitle({}), "Delete 0 Icons?");
    // Titles from outside are shown as text, their control characters made visible.
    EXPECT_EQ(ArchivePage::deleteTitle({snapshot("s", "x", "<b>x</b>")}), "Delete \"<b>x</b>\"?");
    EXPECT_EQ(ArchivePage::deleteTitle({snapshot("s", "x", "a\x1b[31mb\x07")}), "Delete \"ab\"?");

    const std::vector<std::pair<long, std::string>> sets = {
        {0, "This deletes the set's folder, set-002, from disk. It can't be undone."},
        {1, "This deletes its 1 icon and the set's folder, set-002, from disk. It can't be undone."},
        {5, "This deletes its 5 icons and the set's folder, set-002, from disk. It can't be undone."},
    };
    for (const auto& [count, text] : sets) {
        EXPECT_EQ(ArchivePage::deleteSetMessage("set-002", count), text) << count;
    }
    EXPECT_EQ(ArchivePage::deleteSetTitle("Old Weather"), "Delete \"Old Weather\"?");
    EXPECT_EQ(ArchivePage::deleteSetTitle(""), "Delete \"\"?");
    EXPECT_EQ(ArchivedSetList::help("Old Weather"), "Old Weather. Right-click to restore or delete.");
}

class ArchivePageTest : public test::ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        live = store->readSets().front().id;
        addIcon(live, "sun");
        addIcon(live, "sunrise");
        store->setArchived(live, "sunrise", true);
        old = store->createSet("Old Weather").id;
        for (const char* slug : {"rain", "hail", "fog"}) {
            addIcon(old, slug);
        }
        store->setSetArchived(old, true);
        empty = store->createSet("Nothing").id;
        store->setSetArchived(empty, true);
    }

    void openPage() {
        model = openLoaded();
        model->show(Route::archived());
        page = std::make_unique<ArchivePage>();
        tester = std::make_unique<QAbstractItemModelTester>(&page->sets(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        page->setProject(model.get());
    }

    std::vector<std::pair<std::string, long>> chips() const {
        std::vector<std::pair<std::string, long>> out;
        for (const auto& entry : page->sets().entries()) {
            out.emplace_back(entry.title, entry.count);
        }
        return out;
    }

    std::string live, old, empty;
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ArchivePage> page;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ArchivePageTest, ArchivedSetsAreChipsThatMoveClearOfTheWindowButtons) {
    openPage();
    // In the project's order of sets.
    EXPECT_EQ(chips(), (std::vector<std::pair<std::string, long>>{{"Nothing", 0}, {"Old Weather", 3}}));
    EXPECT_EQ(page->sets().data(page->sets().index(1), ArchivedSetList::HelpRole).toString(),
              "Old Weather. Right-click to restore or delete.");
    EXPECT_EQ(page->setsLeading(), 16);
    QSignalSpy leading(page.get(), &ArchivePage::setsLeadingChanged);
    model->setSidebarHidden(true);
    EXPECT_EQ(page->setsLeading(), 16 + 36) << "the window buttons stand on the right: beside the sidebar toggle";
    EXPECT_EQ(leading.count(), 1);
    // A desktop with its buttons on the left: clear of them and the toggle.
    WindowControls::instance()->setLayout(
        {{WindowControls::Button::close, WindowControls::Button::minimize, WindowControls::Button::maximize}, {}});
    EXPECT_EQ(leading.count(), 2);
    EXPECT_EQ(page->setsLeading(), WindowControls::inset(3) + 36);
    WindowControls::instance()->setLayout(WindowControls::fallback());

    // A restored set leaves the row; its icons leave the page.
    QSignalSpy removed(&page->sets(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&page->sets(), &QAbstractItemModel::modelReset);
    page->restoreSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->sets().count() == 1; }));
    EXPECT_EQ(chips(), (std::vector<std::pair<std::string, long>>{{"Nothing", 0}}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(model->set(old).has_value());
    EXPECT_FALSE(model->set(old)->archived);
}

// A set's menu acts on its set by id: another set leaving the row before it changes nothing, and
// its own set leaving closes the menu.
TEST_F(ArchivePageTest, ASetsMenuFollowsItsSetAndClosesWhenTheSetLeaves) {
    openPage();
    QSignalSpy gone(page.get(), &ArchivePage::setMenuGone);
    ASSERT_TRUE(page->prepareSetMenu(QString::fromStdString(old)));
    // "Nothing", the chip before it, is restored from outside: the menu stays Old Weather's.
    store->setSetArchived(empty, false);
    ASSERT_TRUE(test::waitUntil([&] { return page->sets().count() == 1; }));
    EXPECT_EQ(gone.count(), 0);
    page->setMenu()->trigger(0);
    ASSERT_TRUE(test::waitUntil([&] { return !model->set(old)->archived; }));
    EXPECT_EQ(gone.count(), 1);

    // The menu of a set that then leaves: choosing it does nothing to the set in its place.
    store->setSetArchived(old, true);
    store->setSetArchived(empty, true);
    ASSERT_TRUE(test::waitUntil([&] { return page->sets().count() == 2; }));
    ASSERT_TRUE(page->prepareSetMenu(QString::fromStdString(empty)));
    store->setSetArchived(empty, false);
    ASSERT_TRUE(test::waitUntil([&] { return page->sets().count() == 1; }));
    EXPECT_EQ(gone.count(), 2);
    page->setMenu()->trigger(0);
    test::pump(300);
    EXPECT_TRUE(model->set(old)->archived);
}

TEST_F(ArchivePageTest, TheSetQuestionCountsTheFoldersOnDiskAndOnlyConfirmingDeletes) {
    openPage();
    // A folder the project cannot read still leaves with the set: the question counts it.
    std::filesystem::create_directories(store->setDir(old) / "half-written");
    QSignalSpy asked(page.get(), &ArchivePage::setQuestionChanged);
    page->askDeleteSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->askingSet(); }));
    EXPECT_EQ(page->setTitle(), "Delete \"Old Weather\"?");
    EXPECT_EQ(page->setMessage(),
              "This deletes its 4 icons and the set's folder, " + QString::fromStdString(old) +
                  ", from disk. It can't be undone.");

    page->dismissDeleteSet();
    EXPECT_FALSE(page->askingSet());
    EXPECT_FALSE(page->deleting());
    EXPECT_TRUE(std::filesystem::exists(store->setDir(old)));

    page->askDeleteSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->askingSet(); }));
    page->confirmDeleteSet();
    EXPECT_FALSE(page->askingSet());
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(store->setDir(old)); }));
    ASSERT_TRUE(test::waitUntil([&] { return page->sets().count() == 1; }));
    EXPECT_EQ(chips(), (std::vector<std::pair<std::string, long>>{{"Nothing", 0}}));
    // A set the project does not hold, or a live one, is not asked about.
    page->askDeleteSet("set-999");
    page->askDeleteSet(QString::fromStdString(live));
    EXPECT_FALSE(page->deleting());
}

// The question is answered for the set as it was asked about: restored meanwhile (by another
// process), or rendered into after its icons were counted, the set stays and the notice says why.
TEST_F(ArchivePageTest, ConfirmingDeletesNothingThatChangedWhileItWasAsked) {
    openPage();
    const auto notice = [&] { return model->property("notice").toString().toStdString(); };
    page->askDeleteSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->askingSet(); }));
    ProjectStore other(store->root());
    other.setSetArchived(old, false);
    ASSERT_TRUE(test::waitUntil([&] { return !model->set(old)->archived; }));
    page->confirmDeleteSet();
    EXPECT_FALSE(page->askingSet());
    EXPECT_EQ(notice(), "Old Weather was restored meanwhile. Nothing was deleted.");
    test::pump(300);
    EXPECT_TRUE(std::filesystem::exists(store->setDir(old)));

    other.setSetArchived(old, true);
    ASSERT_TRUE(test::waitUntil([&] { return model->set(old)->archived; }));
    page->askDeleteSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->askingSet(); }));
    // A render lands in it after the question counted its icons, before the window heard of it.
    std::filesystem::create_directories(store->setDir(old) / "late-render");
    page->confirmDeleteSet();
    ASSERT_TRUE(test::waitUntil([&] { return notice().starts_with("Couldn't delete Old Weather: "); })) << notice();
    EXPECT_NE(notice().find(" now, not "), std::string::npos) << notice();
    EXPECT_TRUE(std::filesystem::exists(store->setDir(old) / "late-render"));
}

// Deleted by another program while the question was up: the notice says so, not that it was
// restored, and nothing else goes.
TEST_F(ArchivePageTest, ASetDeletedMeanwhileIsReportedAsDeleted) {
    openPage();
    const auto notice = [&] { return model->property("notice").toString().toStdString(); };
    page->askDeleteSet(QString::fromStdString(old));
    ASSERT_TRUE(test::waitUntil([&] { return page->askingSet(); }));
    ProjectStore other(store->root());
    other.deleteArchivedSet(old, 3);
    ASSERT_TRUE(test::waitUntil([&] { return !model->set(old).has_value(); }));
    page->confirmDeleteSet();
    EXPECT_FALSE(page->askingSet());
    EXPECT_EQ(notice(), "Old Weather was deleted meanwhile by another program.");
    test::pump(300);
    EXPECT_TRUE(std::filesystem::exists(store->setDir(empty)));
    EXPECT_TRUE(model->set(empty).has_value());
}

TEST_F(ArchivePageTest, ASetARenderWritesIntoCannotBeDeleted) {
    store->setSetArchived(live, true);
    test::LiveRender render(*store, "job-1", std::nullopt);
    openPage();
    ASSERT_TRUE(test::waitUntil([&] { return !model->jobs().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& entry : page->sets().entries()) {
            if (entry.id == live) {
                return !entry.deletable;
            }
        }
        return false;
    }));
    page->askDeleteSet(QString::fromStdString(live));
    EXPECT_FALSE(page->deleting());
    render.end();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& entry : page->sets().entries()) {
            if (entry.id == live) {
                return entry.deletable;
            }
        }
        return false;
    }));
}

TEST_F(ArchivePageTest, IconsWaitForTheQuestionAndOnlyDeleteWhenConfirmed) {
    openPage();
    auto& commands = model->iconCommands();
    const auto sunrise = model->icon(live, "sunrise");
    ASSERT_TRUE(sunrise);
    commands.setPendingDelete({*sunrise});
    EXPECT_TRUE(page->askingIcons());
    EXPECT_EQ(page->iconsTitle(), "Delete \"sunrise\"?");
    EXPECT_EQ(page->iconsMessage(), "This removes its folder, " + QString::fromStdString(live) +
                                        "/sunrise, and its render from disk. It can't be undone.");
    // Cancel, Escape or any other close: nothing pending, nothing deleted.
    page->dismissDeleteIcons();
    EXPECT_FALSE(page->askingIcons());
    EXPECT_TRUE(commands.pendingDelete().empty());
    EXPECT_TRUE(std::filesystem::exists(store->iconFolder(live, "sunrise")));

    commands.setPendingDelete({*sunrise});
    page->confirmDeleteIcons();
    EXPECT_FALSE(page->askingIcons());
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(store->iconFolder(live, "sunrise")); }));
    EXPECT_TRUE(std::filesystem::exists(store->iconFolder(live, "sun")));
}

TEST_F(ArchivePageTest, CtrlDeleteAsksOnlyAboutArchivedIconsThePageShows) {
    openPage();
    auto& commands = model->iconCommands();
    KeyboardShortcuts::Key key;
    key.control = true;
    key.name = KeyboardShortcuts::KeyName::erase;
    // Checked: a live icon and a shown archived one; only the archived one is asked about.
    model->setChecked(std::set<std::string>{live + "/sun", live + "/sunrise"});
    KeyMonitor::handleKey(*model, key);
    ASSERT_EQ(commands.pendingDelete().size(), 1u);
    EXPECT_EQ(commands.pendingDelete().front().id, live + "/sunrise");
    page->dismissDeleteIcons();
    // Only a live icon checked: no question at all.
    model->setChecked(std::set<std::string>{live + "/sun"});
    KeyMonitor::handleKey(*model, key);
    EXPECT_TRUE(commands.pendingDelete().empty());
    EXPECT_FALSE(page->askingIcons());
}

} // namespace
} // namespace korvanta::app
