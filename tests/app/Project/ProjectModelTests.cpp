#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QSettings>

#include "TestSupport.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/ProjectWatcher.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/ProjectFixture.hpp"
#include "tests/app/Support/LiveRender.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ProjectModelTest : public test::ProjectFixture {};

std::vector<std::string> ids(const std::vector<IconSet>& sets) {
    std::vector<std::string> out;
    for (const auto& set : sets) {
        out.push_back(set.id);
    }
    return out;
}

std::vector<std::string> keys(const std::vector<IconSnapshot>& icons) {
    std::vector<std::string> out;
    for (const auto& icon : icons) {
        out.push_back(icon.id);
    }
    return out;
}

} // namespace

TEST_F(ProjectModelTest, AnEmptyLibraryWithALiveSetRoutesToThatSet) {
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(ids(model->allSets()), (std::vector<std::string>{"set-001"}));
    EXPECT_EQ(model->route(), Route::ofSet("set-001"));
    EXPECT_FALSE(model->jobsPollRunning());
    EXPECT_EQ(hub->home(), model.get());
}

TEST_F(ProjectModelTest, TheFirstLoadWithIconsShowsTheLibraryNewestFirst) {
    addIcon("set-001", "sun", 100);
    addIcon("set-001", "moon", 300, true);
    store->createSet("Second");
    addIcon("set-002", "star", 200);
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->route(), Route::library());
    EXPECT_EQ(ids(model->allSets()), (std::vector<std::string>{"set-002", "set-001"}));
    EXPECT_EQ(keys(model->library()), (std::vector<std::string>{"set-001/moon", "set-002/star", "set-001/sun"}));
    EXPECT_EQ(keys(model->favorites()), (std::vector<std::string>{"set-001/moon"}));
    ASSERT_TRUE(model->icon("set-002", "star"));
    EXPECT_FALSE(model->icon("set-002", "nothing"));
}

TEST_F(ProjectModelTest, FiveChangesDuringOneReadLeadToExactlyOneMoreRead) {
    auto model = open();
    ASSERT_TRUE(model->reading());
    for (int i = 0; i < 5; ++i) {
        ProjectChanges changes;
        changes.sets = {"set-00" + std::to_string(i + 1)};
        model->handle(changes);
    }
    EXPECT_EQ(model->pending().sets.size(), 5u);
    ASSERT_TRUE(loaded(*model));
    test::pump(100);
    EXPECT_EQ(model->readsStarted(), 2u);
    EXPECT_TRUE(model->pending().empty());
}

TEST_F(ProjectModelTest, AHeldFirstReadIsAppliedOnReleaseAndChangesMeanwhileReadAfterIt) {
    addIcon("set-001", "sun", 100);
    auto model = open();
    model->holdFirstRead();
    ASSERT_TRUE(test::waitUntil([&] { return model->firstReadHeld(); }));
    // Landed but not applied: nothing shows yet, and a change waits behind it.
    EXPECT_FALSE(model->loaded());
    EXPECT_TRUE(model->library().empty());
    addIcon("set-001", "moon", 200);
    ProjectChanges changes;
    changes.sets = {"set-001"};
    model->handle(changes);
    EXPECT_EQ(model->readsStarted(), 1u);

    model->releaseFirstRead();
    EXPECT_TRUE(model->loaded());
    EXPECT_FALSE(model->firstReadHeld());
    EXPECT_EQ(keys(model->library()), (std::vector<std::string>{"set-001/sun"}));
    // The change read after it (the folder's watcher may add a read of its own).
    ASSERT_TRUE(test::waitUntil([&] { return !model->reading() && model->library().size() == 2; }));
    EXPECT_GE(model->readsStarted(), 2u);
    EXPECT_EQ(keys(model->library()), (std::vector<std::string>{"set-001/moon", "set-001/sun"}));
}

TEST_F(ProjectModelTest, ArchivingASetOnlyMovesLists) {
    addIcon("set-001", "sun");
    store->createSet("Other");
    addIcon("set-002", "star", 1'700'000'100);
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    auto icons = model->iconsBySet();
    store->setSetArchived("set-001", true);
    ASSERT_TRUE(test::waitUntil([&] { return !model->archivedSets().empty(); }));
    EXPECT_EQ(ids(model->sets()), (std::vector<std::string>{"set-002"}));
    EXPECT_EQ(ids(model->archivedSets()), (std::vector<std::string>{"set-001"}));
    EXPECT_EQ(keys(model->archived()), (std::vector<std::string>{"set-001/sun"}));
    EXPECT_EQ(keys(model->library()), (std::vector<std::string>{"set-002/star"}));
    EXPECT_EQ(model->iconsBySet(), icons);
}

TEST_F(ProjectModelTest, ADeletedSetFolderLeavesEveryList) {
    addIcon("set-001", "sun");
    store->createSet("Other");
    addIcon("set-002", "star");
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    model->setRoute(Route::ofSet("set-002"));
    fs::remove_all(store->setDir("set-002"));
    ASSERT_TRUE(test::waitUntil([&] { return model->allSets().size() == 1; }));
    EXPECT_FALSE(model->iconsBySet().contains("set-002"));
    EXPECT_FALSE(model->liveBySet().contains("set-002"));
    EXPECT_EQ(keys(model->library()), (std::vector<std::string>{"set-001/sun"}));
    EXPECT_EQ(model->route(), Route::ofSet("set-001"));
}

TEST_F(ProjectModelTest, ALiveRenderStartsTheJobsPollAndItsDeathIsReported) {
    addIcon("set-001", "sun");
    test::LiveRender render(*store, "job-1", std::nullopt);
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_TRUE(model->jobsPollRunning());
    EXPECT_EQ(model->hasRunningJobs(1), false);
    render.end();
    ASSERT_TRUE(test::waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "Render of \"Render\" ended without an icon");
    EXPECT_TRUE(model->jobs().empty());
    EXPECT_FALSE(model->jobsPollRunning());
}

TEST_F(ProjectModelTest, ASeveralLostRendersShareOneNotice) {
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    std::vector<JobMarker> markers(3, JobMarker::make("x", 1, "set-001", "a", "A", JobMarker::Mode::generate,
                                                      Date(std::chrono::seconds(1)), std::nullopt));
    model->reportLost(markers);
    EXPECT_EQ(model->notice(), std::optional<std::string>("3 renders ended without icons"));
}

TEST_F(ProjectModelTest, AfterCloseAChangeStartsNoRead) {
    auto model = open();
    ASSERT_TRUE(loaded(*model));
    auto reads = model->readsStarted();
    model->close();
    EXPECT_EQ(hub->home(), nullptr);
    EXPECT_FALSE(model->watching());
    store->createSet("After");
    ProjectChanges changes;
    changes.sets = {"set-002"};
    model->handle(changes);
    test::pump(500);
    EXPECT_EQ(model->readsStarted(), reads);
    EXPECT_EQ(model->pending().sets, std::set<std::string>{"set-002"});
    model->close();
}

// Batches of the model's watcher are checked against the model on the GUI thread: those still
// queued when the model goes are dropped there.
TEST_F(ProjectModelTest, WatcherBatchesQueuedForADeletedModelAreDropped) {
    // A second watcher on the same folder tells when the change has reached the watchers.
    std::atomic<int> seen{0};
    ProjectWatcher witness(store->stateRoot(), [&](ProjectChanges) { ++seen; });
    witness.start();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto model = open();
        ASSERT_TRUE(loaded(*model));
        auto reads = model->readsStarted();
        int before = seen.load();
        store->createSet("Alive " + std::to_string(round));
        ASSERT_TRUE(test::waitUntil([&] { return model->readsStarted() > reads; })) << "a live model hears the change";
        ASSERT_TRUE(loaded(*model));

        before = seen.load();
        store->createSet("Gone " + std::to_string(round));
        // No event is handled from here until the model is gone: its batch waits in the queue.
        auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (seen.load() == before && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        ASSERT_NE(seen.load(), before);
        model.reset();
        test::pump(50);
    }
    witness.stop();
}

TEST_F(ProjectModelTest, AReadErrorBeforeTheFirstLoadIsShownAndALaterReadClearsIt) {
    fs::remove_all(store->stateRoot());
    auto model = open();
    ASSERT_TRUE(test::waitUntil([&] { return model->loadError().has_value() && !model->reading(); }));
    EXPECT_TRUE(model->loadError()->starts_with("No project at ")) << *model->loadError();
    EXPECT_FALSE(model->loaded());
    ASSERT_TRUE(store->create());
    model->reload();
    ASSERT_TRUE(loaded(*model));
    EXPECT_FALSE(model->loadError());
}

TEST_F(ProjectModelTest, BusyChatsOfTheHubAreTakenAtOpen) {
    auto model = open();
    model->agentBusyChanged(agent::ConversationScope::icon("set-001", "sun"), true);
    model->agentBusyChanged(agent::ConversationScope::set("set-001"), true);
    EXPECT_EQ(model->busyIcons(), std::set<std::string>{"set-001/sun"});
    EXPECT_EQ(model->busySets(), std::set<std::string>{"set-001"});
    model->agentBusyChanged(agent::ConversationScope::set("set-001"), false);
    EXPECT_TRUE(model->busySets().empty());
    EXPECT_EQ(model->hasRunningJobs(5), model->loaded() ? std::optional<bool>(false) : std::nullopt);
}

TEST_F(ProjectModelTest, StoredPreferencesReadBackByTheirRules) {
    EXPECT_EQ(ProjectModel::sizeFromSetting(QVariant(0.2)), 0.5);
    EXPECT_EQ(ProjectModel::sizeFromSetting(QVariant(3.0)), 2.0);
    EXPECT_EQ(ProjectModel::sizeFromSetting(QVariant(0.0)), 1.0);
    EXPECT_EQ(ProjectModel::sizeFromSetting(QVariant()), 1.0);
    EXPECT_EQ(ProjectModel::sizeFromSetting(QVariant(QStringLiteral("1.5"))), 1.5);
    EXPECT_EQ(ProjectModel::sortFromSetting(QVariant(QStringLiteral("title"))), IconSort::title);
    EXPECT_EQ(ProjectModel::sortFromSetting(QVariant(QStringLiteral("Title"))), IconSort::newest);
    EXPECT_EQ(ProjectModel::sortFromSetting(QVariant(3)), IconSort::newest);
    EXPECT_TRUE(ProjectModel::flagFromSetting(QVariant(QStringLiteral("text")), true));
    EXPECT_FALSE(ProjectModel::flagFromSetting(QVariant(false), true));
    EXPECT_FALSE(ProjectModel::flagFromSetting(QVariant(QStringLiteral("false")), true));
    EXPECT_TRUE(ProjectModel::flagFromSetting(QVariant(), true));

    settings->setValue("gridSize", 2.5);
    settings->setValue("chatPaneOpen", QStringLiteral("yes please"));
    auto model = open();
    EXPECT_EQ(model->gridSize(), 2.0);
    EXPECT_TRUE(model->chatPaneOpen());
    EXPECT_TRUE(model->gridNames());
    EXPECT_FALSE(model->sidebarHidden());
    int told = 0;
    QObject::connect(model.get(), &ProjectModel::chatPaneOpenChanged, [&] { ++told; });
    settings->remove("chatPaneOpen");
    model->setChatPaneOpen(true);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(settings->value("chatPaneOpen").toBool(), true);
    model->setGridSize(2.5);
    EXPECT_EQ(settings->value("gridSize").toDouble(), 2.5);
}
