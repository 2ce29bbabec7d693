#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include <QThreadPool>

#include "TestSupport.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Project/DockPreview.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "tests/app/Support/ProjectFixture.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class ProjectCommandsTest : public test::ProjectFixture {
protected:
    std::vector<std::string> ids(const std::vector<IconSnapshot>& icons) {
        std::vector<std::string> out;
        for (const auto& icon : icons) {
            out.push_back(icon.id);
        }
        return out;
    }
    std::string notice(ProjectModel& model) { return model.notice().value_or(""); }
};

TEST_F(ProjectCommandsTest, SetCommandsApplyTheStoresAnswerOrShowWhyNot) {
    // A project without sets: the first made is set-001.
    fs::remove_all(store->setsDir() / "set-001");
    test::writeFile(store->projectURL(), R"({"schema": 1, "created": "2026-01-01T00:00:00Z"})");
    auto model = openLoaded();
    // The watcher hears the new set too and starts a read of its own, which could land first and
    // show the set whether or not the store's answer is applied. With one worker in the pool and
    // a closed gate queued right behind the store's work, that read waits until the set shows:
    // it shows only if the answer itself is applied.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int workers = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    std::promise<void> gate;
    struct Opening {
        std::promise<void>& gate;
        QThreadPool& pool;
        int workers;
        bool opened = false;
        void open() {
            if (!opened) {
                opened = true;
                gate.set_value();
                pool.setMaxThreadCount(workers);
            }
        }
        ~Opening() { open(); }
    } opening{gate, pool, workers};
    bool shown = false;
    const QMetaObject::Connection showing = QObject::connect(
        model.get(), &ProjectModel::setsChanged, [&] { shown = shown || model->set("set-001").has_value(); });
    model->setCommands().createSet();
    AgentIO::start(pool, [wait = gate.get_future().share()] { wait.wait(); });
    const bool applied = test::waitUntil([&] { return shown; });
    QObject::disconnect(showing);
    opening.open();
    ASSERT_TRUE(applied) << "the store's answer was not applied";
    EXPECT_EQ(model->set("set-001")->title, "Untitled set");
    EXPECT_EQ(model->route(), Route::ofSet("set-001"));

    // Blank and unchanged titles send nothing (blank by the store's own rule, so no refusal shows);
    // a new one is trimmed.
    model->setCommands().renameSet(std::string("set-001"), std::string("  \n"));
    model->setCommands().renameSet(std::string("set-001"), std::string("\u00A0\u3000"));
    model->setCommands().renameSet(std::string("set-001"), std::string("Untitled set"));
    model->setCommands().renameSet(std::string("set-001"), std::string("  Weather \n"));
    ASSERT_TRUE(test::waitUntil([&] { return model->set("set-001")->title == "Weather"; }));
    EXPECT_EQ(notice(*model), "");

    // Another process holds the project's lock past the store's patience.
    {
        test::HeldLock lock(store->lockURL(), 9000);
        model->setCommands().archiveSet(std::string("set-001"));
        ASSERT_TRUE(test::waitUntil([&] { return !notice(*model).empty(); }));
    }
    EXPECT_TRUE(notice(*model).starts_with("Couldn't archive Weather: ")) << notice(*model);
    EXPECT_FALSE(model->set("set-001")->archived);

    model->setCommands().archiveSet(std::string("set-001"));
    ASSERT_TRUE(test::waitUntil([&] { return model->set("set-001")->archived; }));
    EXPECT_EQ(model->route(), Route::archived()) << "the window leaves the archived set";
    const long icons = store->countIconFolders("set-001").value_or(-1);
    model->setCommands().restoreSet(std::string("set-001"));
    ASSERT_TRUE(test::waitUntil([&] { return !model->set("set-001")->archived; }));
    // Deleting asks about an archived set: one restored since is left, and the notice says why.
    model->setCommands().deleteArchivedSet("set-001", icons);
    ASSERT_TRUE(test::waitUntil([&] { return notice(*model).starts_with("Couldn't delete"); }));
    EXPECT_EQ(notice(*model), "Couldn't delete Weather: Set set-001 is no longer archived; nothing was deleted");
    EXPECT_TRUE(fs::exists(store->setDir("set-001")));
    model->setCommands().archiveSet(std::string("set-001"));
    ASSERT_TRUE(test::waitUntil([&] { return model->set("set-001")->archived; }));
    model->setCommands().deleteArchivedSet("set-001", icons);
    ASSERT_TRUE(test::waitUntil([&] { return !model->set("set-001").has_value(); }));
    EXPECT_FALSE(fs::exists(store->setDir("set-001")));
}

TEST_F(ProjectCommandsTest, ABatchWithFailuresMovesTheOthersAtOnceAndNamesTheFailures) {
    for (const char* slug : {"a", "b", "c", "d", "e"}) {
        addIcon("set-001", slug);
    }
    auto model = openLoaded();
    model->show(Route::ofSet("set-001"));
    auto icons = model->shownIcons();
    ASSERT_EQ(icons.size(), 5u);
    model->setSelection(std::string("set-001/c"));
    // Two icons vanish on disk behind the model's back.
    fs::remove_all(store->iconFolder("set-001", "b"));
    fs::remove_all(store->iconFolder("set-001", "d"));
    model->iconCommands().setArchived(icons, true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !notice(*model).empty(); }));
    EXPECT_TRUE(notice(*model).starts_with("Couldn't archive 2 icons: ")) << notice(*model);
    for (const auto& icon : model->shownIcons()) {
        EXPECT_TRUE(icon.id == "set-001/b" || icon.id == "set-001/d") << icon.id << " left the grid";
    }
    EXPECT_NE(model->selection(), std::optional<std::string>("set-001/c")) << "the selection moved on";
    EXPECT_EQ(model->archived().size(), 3u);

    // One failure is named by its title; already archived icons send nothing.
    model->iconCommands().setArchived(model->archived(), true, std::nullopt);
    auto a = model->icon("set-001", "a");
    ASSERT_TRUE(a);
    fs::remove_all(store->iconFolder("set-001", "a"));
    model->iconCommands().setArchived({*a}, false, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return notice(*model).starts_with("Couldn't restore a: "); })) << notice(*model);
}

TEST_F(ProjectCommandsTest, AWholeBatchFailurePutsTheChecksBack) {
    std::int64_t created = 1'700'000'000;
    for (const char* slug : {"a", "b", "c"}) {
        addIcon("set-001", slug, ++created, true);
    }
    auto model = openLoaded();
    model->show(Route::ofSet("set-001"));
    auto& commands = model->iconCommands();
    commands.toggleChecked("set-001/a");
    EXPECT_FALSE(model->checked()) << "toggling needs the checking mode";
    commands.checkAll();
    EXPECT_EQ(model->checked()->size(), 3u);
    commands.toggleChecked("set-001/a");
    commands.toggleChecked("set-001/c");
    commands.toggleChecked("set-001/b");
    EXPECT_TRUE(model->checked() && model->checked()->empty()) << "an empty set keeps the mode on";
    commands.toggleChecked("set-001/a");
    commands.toggleChecked("set-001/c");
    EXPECT_EQ(ids(commands.checkedIcons()), (std::vector<std::string>{"set-001/c", "set-001/a"})) << "grid order";
    EXPECT_FALSE(commands.checkedAddsFavorites()) << "all favourites: the menu removes";
    {
        test::HeldLock lock(store->lockURL(), 9000);
        commands.favoriteChecked();
        EXPECT_FALSE(model->checked()) << "the command ends the mode";
        ASSERT_TRUE(test::waitUntil([&] { return !notice(*model).empty(); }));
    }
    EXPECT_TRUE(notice(*model).starts_with("Couldn't remove from Favorites 2 icons: ")) << notice(*model);
    EXPECT_EQ(model->checked(), (std::set<std::string>{"set-001/a", "set-001/c"}));
    EXPECT_TRUE(model->icon("set-001", "a")->icon.favorite);
}

TEST_F(ProjectCommandsTest, DeletesOnlyArchivedIconsAndRemovesABuildToTheTrash) {
    addIcon("set-001", "a");
    addIcon("set-001", "b");
    auto model = openLoaded();
    model->environment = [this] {
        return Environment{{"HOME", (dir / "home").string()}, {"XDG_DATA_HOME", (dir / "data").string()}};
    };
    auto live = *model->icon("set-001", "a");
    model->iconCommands().remove({live});
    test::pump(100);
    EXPECT_TRUE(fs::exists(store->iconFolder("set-001", "a"))) << "a live icon is never deleted";

    // A finished build of b, shown in the detail view, goes to the Trash.
    fs::path build = store->buildFolder("set-001", "b", "main");
    test::writeFile(build / "out/renders/Default.png", "hero");
    BuildRecord::Made made;
    made.round = 1;
    made.hero = "out/renders/Default.png";
    store->writeBuildRecord(BuildRecord("icon.png", "0.8.9", "layers", {"pack"}, std::nullopt, StateCoding::now(), made),
                            "set-001", "b", "main");
    model->open(*model->icon("set-001", "b"), std::nullopt);
    BuildIndex* index = model->buildFollower().builds();
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return index->loaded() && index->builds().size() == 1; }));
    model->iconCommands().removeBuild(index->builds().front());
    // The store moves the build aside before it goes to the Trash, and the index may see it gone
    // then: wait for the Trash to hold it too.
    auto holds = [](const fs::path& folder) {
        std::error_code error;
        return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return index->builds().empty() && !index->reading() && holds(dir / "data/Trash/files") &&
               holds(dir / "data/Trash/info");
    }));
    EXPECT_FALSE(fs::exists(build));

    model->back();
    model->iconCommands().setArchived({*model->icon("set-001", "a")}, true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return model->archived().size() == 1; }));
    model->iconCommands().remove({model->archived().front(), *model->icon("set-001", "b")});
    ASSERT_TRUE(test::waitUntil([&] { return model->archived().empty(); }));
    EXPECT_FALSE(fs::exists(store->iconFolder("set-001", "a")));
    EXPECT_TRUE(fs::exists(store->iconFolder("set-001", "b")));
}

TEST_F(ProjectCommandsTest, TheWindowIconFollowsThePreviewedIconsImage) {
    addIcon("set-001", "a");
    auto model = openLoaded();
    DockPreview dock;
    int applied = 0;
    QSize shownSize;
    dock.apply = [&](const std::optional<QImage>& image) {
        if (image) {
            ++applied;
            shownSize = image->size();
        }
    };
    model->setDock(&dock);
    int beeps = 0;
    QObject::connect(&model->buildFollower(), &BuildFollower::beep, [&] { ++beeps; });
    model->show(Route::ofSet("set-001"));
    model->setSelection(std::nullopt);
    model->buildFollower().previewInDock();
    EXPECT_EQ(beeps, 1) << "nothing selected";

    // The fixture's images are not pictures: write a real one first.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    fs::path png = store->iconImageURL("set-001", "a");
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    ASSERT_TRUE(test::waitUntil([&] { return model->icon("set-001", "a")->stamp == FileStamp::of(png); }));
    model->setSelection(std::string("set-001/a"));
    model->buildFollower().previewInDock();
    ASSERT_TRUE(test::waitUntil([&] { return applied == 1; })) << "decoded by the project's pipeline";
    ASSERT_TRUE(dock.icon());

    QImage bigger(16, 16, QImage::Format_ARGB32);
    bigger.fill(Qt::blue);
    ASSERT_TRUE(bigger.save(QString::fromStdString(png.string()), "PNG"));
    // The watcher may hear the file half-written first; the dock ends on the finished picture.
    EXPECT_TRUE(test::waitUntil([&] { return applied >= 2 && dock.icon()->stamp == FileStamp::of(png); }));
    EXPECT_EQ(shownSize, QSize(16, 16));
}

} // namespace
} // namespace korvanta::app
