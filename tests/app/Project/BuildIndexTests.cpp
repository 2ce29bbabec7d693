#include "app/Project/BuildIndex.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include <QProcess>

#include "TestSupport.hpp"
#include "app/Project/WarmBuilds.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Process/ProcessTree.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

const std::string set = "set-001";
const std::string slug = "sun";

struct Workspace {
    test::AppFixture app;
    test::TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path());
    BuildIndex::Timing timing{std::chrono::milliseconds(50)};

    Workspace() {
        store->create();
        test::writeFile(store->iconRecordURL(set, slug), "{}");
    }

    fs::path folder(const std::string& direction = "main") const { return store->buildFolder(set, slug, direction); }

    void writeRun(std::int32_t pid, Date started) {
        fs::create_directories(folder());
        store->writeBuildRun(BuildRun(BuildRun::State::running, std::string("draw"), {"draw"}, std::nullopt, pid,
                                      std::nullopt, 1, started, StateCoding::now()),
                             set, slug, "main");
    }

    void writeFinished(const std::string& direction = "main") {
        test::writeFile(folder(direction) / "out/renders/Default.png", "hero");
        BuildRecord::Made made;
        made.round = 1;
        made.hero = "out/renders/Default.png";
        made.renders = {{"Default", "out/renders/Default.png"}};
        store->writeBuildRecord(
            BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt, StateCoding::now(), made), set,
            slug, direction);
    }
};

TEST(BuildIndex, FollowsARunningBuildUntilItsRecordLandsAndItsProcessEnds) {
    Workspace w;
    QProcess builder;
    builder.start("/bin/sleep", {"600"});
    ASSERT_TRUE(builder.waitForStarted());
    auto pid = static_cast<std::int32_t>(builder.processId());
    auto info = ProcessTree::info(pid);
    ASSERT_TRUE(info);
    w.writeRun(pid, info->started);

    BuildIndex index(w.store, set, slug, w.timing);
    ASSERT_TRUE(test::waitUntil([&] { return index.loaded(); }));
    ASSERT_EQ(index.builds().size(), 1u);
    EXPECT_TRUE(index.builds()[0].running);
    EXPECT_TRUE(index.following());
    // The index reads again on its period while the build runs.
    std::uint64_t reads = index.readsStarted();
    EXPECT_TRUE(test::waitUntil([&] { return index.readsStarted() >= reads + 3; }));

    w.writeFinished();
    builder.kill();
    builder.waitForFinished();
    ASSERT_TRUE(test::waitUntil([&] { return !index.following() && !index.reading(); }));
    ASSERT_EQ(index.builds().size(), 1u);
    EXPECT_FALSE(index.builds()[0].running);
    EXPECT_EQ(index.renders().at("main").size(), 1u);
    reads = index.readsStarted();
    test::pump(static_cast<int>(w.timing.follow.count()) * 6);
    EXPECT_EQ(index.readsStarted(), reads) << "no timed reads once nothing runs";
}

TEST(BuildIndex, ReloadsAskedForDuringAReadBecomeOneMoreRead) {
    Workspace w;
    w.writeFinished();
    BuildIndex index(w.store, set, slug, w.timing);
    ASSERT_TRUE(index.reading());
    index.reload();
    index.reload();
    index.reload();
    ASSERT_TRUE(test::waitUntil([&] { return index.loaded() && !index.reading(); }));
    test::pump(50);
    EXPECT_EQ(index.readsStarted(), 2u);

    // An index closed while it reads keeps what it had and never follows.
    BuildIndex closing(w.store, set, slug, w.timing);
    int changes = 0;
    QObject::connect(&closing, &BuildIndex::buildsChanged, [&] { ++changes; });
    closing.close();
    ASSERT_TRUE(test::waitUntil([&] { return !closing.reading(); }));
    EXPECT_FALSE(closing.loaded());
    EXPECT_TRUE(closing.builds().empty());
    EXPECT_EQ(changes, 0);
    closing.reload();
    EXPECT_FALSE(closing.reading());
}

TEST(BuildIndex, RendersComeFromInsideTheBuildFolderOnly) {
    test::TempDir dir;
    fs::path folder = dir / "set-001/sun/builds/main";
    for (const char* file : {"out/renders/Default.png", "out/renders/Dark.png", "elsewhere/Clear.png"}) {
        test::writeFile(folder / file, "png");
    }
    test::writeFile(dir / "outside.png", "png");
    auto entry = [&](std::optional<std::int64_t> schema, std::optional<std::map<std::string, std::string>> renders,
                     bool record = true) {
        BuildEntry built;
        built.direction = "main";
        built.folder = folder;
        if (record) {
            BuildRecord made("icon.png", "0.8.9", "layers", {}, std::nullopt, StateCoding::now(), std::nullopt);
            made.schema = schema;
            made.renders = std::move(renders);
            built.record = made;
        }
        return built;
    };
    struct Case {
        std::string name;
        BuildEntry entry;
        std::set<std::string> names;
    };
    for (const auto& c : std::vector<Case>{
             {"record with schema: existing files only",
              entry(1, std::map<std::string, std::string>{{"Default", "out/renders/Default.png"},
                                                          {"Dark", "out/renders/missing.png"}}),
              {"Default"}},
             {"no record: the six names under out/renders", entry(std::nullopt, std::nullopt, false), {"Default", "Dark"}},
             {"no schema: out/renders wins over the record's path",
              entry(std::nullopt, std::map<std::string, std::string>{{"Default", "elsewhere/Clear.png"},
                                                                     {"Odd", "elsewhere/Clear.png"}}),
              {"Default", "Dark", "Odd"}},
             {"paths leaving the folder are refused",
              entry(1, std::map<std::string, std::string>{{"Up", "../../../../../outside.png"},
                                                          {"Absolute", (dir / "outside.png").string()},
                                                          {"Hidden", "out/../../main/out/renders/Default.png"},
                                                          {"Empty", ""},
                                                          {"Default", "out/renders/Default.png"}}),
              {"Default"}},
         }) {
        auto files = BuildIndex::renders(c.entry);
        std::set<std::string> names;
        for (const auto& [name, file] : files) {
            names.insert(name);
            EXPECT_TRUE(file.url.string().starts_with(folder.string())) << c.name << ": " << file.url;
        }
        EXPECT_EQ(names, c.names) << c.name;
    }
    EXPECT_TRUE(BuildIndex::renders(entry(1, std::nullopt)).empty()) << "a record with a schema names what it made";
    EXPECT_EQ(BuildIndex::renders(entry(std::nullopt, std::nullopt, false)).at("Default").url,
              folder / "out/renders/Default.png");
}

// After korvanta prune (or a hand removal) the record still names its renders; the view says
// they are gone. A build made without renders, or an old record, never reads as pruned.
TEST(BuildIndex, RendersTheRecordNamesButTheDiskLacksAreGone) {
    test::TempDir dir;
    fs::path folder = dir / "set-001/sun/builds/main";
    test::writeFile(folder / "out/renders/Default.png", "png");
    test::writeFile(dir / "outside.png", "png");
    auto entry = [&](std::optional<std::int64_t> schema, std::optional<std::map<std::string, std::string>> renders,
                     bool record = true) {
        BuildEntry built;
        built.direction = "main";
        built.folder = folder;
        if (record) {
            BuildRecord made("icon.png", "0.8.9", "layers", {}, std::nullopt, StateCoding::now(), std::nullopt);
            made.schema = schema;
            made.renders = std::move(renders);
            built.record = made;
        }
        return built;
    };
    using Named = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        BuildEntry entry;
        bool gone;
    };
    for (const auto& c : std::vector<Case>{
             {"every render it names is there", entry(1, Named{{"Default", "out/renders/Default.png"}}), false},
             {"pruned: its renders folder is gone",
              entry(1, Named{{"Default", "out/renders/Default.png"}, {"Dark", "out/renders/Dark.png"}}), true},
             {"built without renders", entry(1, Named{}), false},
             {"a record naming nothing", entry(1, std::nullopt), false},
             {"no record", entry(std::nullopt, std::nullopt, false), false},
             {"an old record without a schema", entry(std::nullopt, Named{{"Dark", "out/renders/Dark.png"}}), false},
             {"only a path leaving the folder is missing",
              entry(1, Named{{"Default", "out/renders/Default.png"}, {"Up", "../../../../../gone.png"}}), false},
         }) {
        EXPECT_EQ(BuildIndex::rendersGone(c.entry, BuildIndex::renders(c.entry)), c.gone) << c.name;
    }
}

TEST(WarmBuilds, KeepsTheTwoLatestAndHandsOneOverUnchanged) {
    Workspace w;
    for (const char* name : {"moon", "star"}) {
        test::writeFile(w.store->iconRecordURL(set, name), "{}");
    }
    WarmBuilds warm(2, w.timing);
    warm.warm(w.store, set, "sun");
    warm.warm(w.store, set, "moon");
    BuildIndex* sun = warm.indexes()[1].get();
    ASSERT_TRUE(test::waitUntil([&] { return !sun->reading() && !warm.indexes()[0]->reading(); }));
    std::uint64_t reads = sun->readsStarted();
    warm.warm(w.store, set, "sun");
    EXPECT_EQ(warm.indexes()[0].get(), sun) << "moved first";
    EXPECT_EQ(sun->readsStarted(), reads) << "not read again";
    BuildIndex* moon = warm.indexes()[1].get();
    warm.warm(w.store, set, "star");
    ASSERT_EQ(warm.indexes().size(), 2u);
    EXPECT_EQ(warm.indexes()[0]->key(), "set-001/star");
    EXPECT_EQ(warm.indexes()[1].get(), sun);
    (void)moon;

    EXPECT_EQ(warm.take("set-001/moon"), nullptr);
    warm.reload({"set-001/sun"}, false);
    EXPECT_TRUE(sun->reading());
    EXPECT_FALSE(warm.indexes()[0]->reading() && warm.indexes()[0]->readsStarted() > 1);
    auto taken = warm.take("set-001/sun");
    ASSERT_EQ(taken.get(), sun);
    EXPECT_FALSE(taken->isClosed());
    EXPECT_EQ(warm.indexes().size(), 1u);
    warm.closeAll();
    EXPECT_TRUE(warm.indexes().empty());
    ASSERT_TRUE(test::waitUntil([&] { return !taken->reading(); }));
}

} // namespace
} // namespace korvanta::app
