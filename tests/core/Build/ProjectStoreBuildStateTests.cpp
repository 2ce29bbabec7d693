/*
 * Checks how a ProjectStore writes the run status and build record of an icon's builds, and what
 * it reads back from disk as build entries. Workspace sets up a temporary project with one icon
 * and writes runs, outputs and records into a direction's folder; its entry() then asks readBuilds
 * what is visible there. The first tests cover the writers, the legacy folder and the project
 * lock. The later ones change one thing at a time, such as a dead pid, a missing hero or a path
 * out of the folder, and check which part of the entry disappears.
 */
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Store/BuildDirection.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string set = "set-001";
const std::string slug = "sun";

// Runs the body and turns a StoreError into its message, so a test can compare texts. Without a
// throw the fixed text comes back and the comparison fails visibly. Another exception type is not
// caught here and fails the test itself.
std::string errorMessage(auto&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error.message();
    }
    return "(no error)";
}

struct Workspace {
    // Declared before the store because the store is constructed from its path; members are built
    // in this order and destroyed in reverse.
    test::TempDir dir;
    ProjectStore store;

    explicit Workspace(double lockTimeout = 5.0) : store(dir.path(), lockTimeout) {
        store.create();
        // The icon needs a record on disk: the writers refuse an icon that has none with "was
        // deleted", as the "gone" slug shows further down.
        test::writeFile(store.iconRecordURL(set, slug), "{}");
    }

    fs::path folder(const std::string& direction) const { return store.buildFolder(set, slug, direction); }

    // A run status written the way the builder writes it; the folder is made first.
    void writeRun(const std::string& direction, BuildRun::State state, std::int32_t pid, Date started) {
        fs::create_directories(folder(direction));
        // The start time is the caller's, while the last time is the present. That lets a test
        // pair a living pid with a start that does not fit it.
        store.writeBuildRun(BuildRun(state, std::string("draw"), {"draw"}, std::nullopt, pid, std::nullopt, 1, started,
                                     StateCoding::now()),
                            set, slug, direction);
    }

    // The outputs of a finished build: hero, package with layers sun and ray, and the ground.
    void writeOutputs(const std::string& direction) {
        fs::path f = folder(direction);
        test::writeFile(f / "out/renders/Default.png", "hero");
        std::map<std::string, fs::path> assets;
        for (const char* name : {"sun.png", "sun-dark.png", "ray.png", "ground.png", "ground-dark.png", "ground-mono.png"}) {
            // The sources lie in src, outside the build folder, and each file holds its own name
            // as content. IconPackage::write finds them through the map from file name to path.
            test::writeFile(dir / "src" / name, name);
            assets[name] = dir / "src" / name;
        }
        // The layers are written as ray, sun, but the package's document lists the last written
        // first, so reading the package gives sun, ray. The record from made() keeps ray, sun, and
        // tests use that difference to tell which source was read.
        IconPackage::write(f / "out/Sun.icon", {{"ray", false, false, std::nullopt}, {"sun", false, true, std::nullopt}},
                           assets, "ground-mono.png");
    }

    // Matches what writeOutputs puts on disk, with paths relative to the build folder. The ground
    // has all three images, sun has no tinted one and ray has only its plain image, so absent
    // variants are covered too.
    static BuildRecord::Made made() {
        std::string p = "out/Sun.icon/Assets/";
        BuildRecord::Made made;
        made.round = 1;
        made.package = "out/Sun.icon";
        made.hero = "out/renders/Default.png";
        made.renders = {{"Default", "out/renders/Default.png"}};
        made.ground = BuildLayer{"ground", p + "ground.png", p + "ground-dark.png", p + "ground-mono.png"};
        made.layers = {BuildLayer{"ray", p + "ray.png"}, BuildLayer{"sun", p + "sun.png", p + "sun-dark.png"}};
        return made;
    }

    // Passing nullopt for made gives a record without products: it has no schema, and the reader
    // then looks into the out folder by itself.
    void writeRecord(const std::string& direction, std::optional<BuildRecord::Made> made) {
        store.writeBuildRecord(BuildRecord("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt,
                                           StateCoding::now(), std::move(made)),
                               set, slug, direction);
    }

    // Edits the written build.json of a direction as JSON.
    void editRecord(const std::string& direction, auto&& edit) {
        fs::path file = folder(direction) / "build.json";
        auto json = nlohmann::json::parse(test::readFile(file));
        edit(json);
        // Writes the file directly, without going through the store, so a test can remove keys or
        // set values such as a newer schema. The record must have been written before, since the
        // edit starts from the existing file.
        test::writeFile(file, json.dump());
    }

    // Goes through readBuilds on each call, so changes made to the folder between two calls show
    // up. An empty result means that the direction is not listed at all, which differs from an
    // entry with missing parts.
    std::optional<BuildEntry> entry(const std::string& direction = "main") const {
        auto entries = store.readBuilds(set, slug);
        for (auto& e : entries) {
            if (e.direction == direction) {
                return e;
            }
        }
        return std::nullopt;
    }
};

// A pid that is certainly not running: a child that has been reaped.
std::int32_t deadPid() {
    pid_t pid = ::fork();
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it inherited from the test process. The waitpid below matters as well: an unreaped
    // child would keep its pid in the process table.
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST(BuildStateTest, RunStatusIsWrittenIntoAnExistingFolderAndReadBack) {
    Workspace p;
    BuildRun run(BuildRun::State::running, std::nullopt, {"draw"}, std::nullopt, 12, 34, 2, StateCoding::now(),
                 StateCoding::now());
    // The folder of main does not exist yet and writeBuildRun does not make it. The write goes to
    // a temporary file next to run.json first, and creating that file is what fails.
    std::string message = errorMessage([&] { p.store.writeBuildRun(run, set, slug, "main"); });
    // Only the start and the end of the message are compared, because the part of the temporary
    // name between ".run.json." and ".tmp" is left open. A result of 0 from rfind with position 0
    // means "starts with".
    EXPECT_EQ(message.rfind("Cannot create " + p.folder("main").string() + "/.run.json.", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(".tmp (No such file or directory, errno 2)")) << message;
    EXPECT_FALSE(p.store.readBuildRun(set, slug, "main"));

    fs::create_directories(p.folder("dusk"));
    p.store.writeBuildRun(run, set, slug, "dusk");
    EXPECT_EQ(p.store.readBuildRun(set, slug, "dusk"), run);
    EXPECT_TRUE(test::readFile(p.folder("dusk") / "run.json").ends_with("}\n"));
}

TEST(BuildStateTest, LegacyFolderIsReadForMainUntilTheCurrentFolderExists) {
    Workspace p;
    fs::path legacy = p.store.legacyBuildFolder(set, slug);
    BuildRun run(BuildRun::State::done, std::nullopt, {}, std::nullopt, 1, std::nullopt, 0, StateCoding::now(),
                 StateCoding::now());
    // Written as plain files because the store's own writers use the current folder, which would
    // end the fallback before it is tested.
    test::writeFile(legacy / "run.json", run.encoded());
    BuildRecord old("old.png", "0.8.0", "e", {}, std::nullopt, StateCoding::now());
    test::writeFile(legacy / "build.json", old.encoded());
    EXPECT_EQ(p.store.readBuildRun(set, slug, "main"), run);
    EXPECT_EQ(p.store.readBuildRecord(set, slug, "main"), old);
    // The legacy folder stands in for main alone; another direction finds nothing there.
    EXPECT_FALSE(p.store.readBuildRecord(set, slug, "dusk"));

    BuildRecord fresh("icon.png", "0.8.9", "e", {}, std::nullopt, StateCoding::now());
    // This write creates the current folder of main. From then on the choice is made by folder and
    // not by file: build.json comes from the new folder, and run.json is not looked up in the
    // legacy one although it still exists there.
    p.store.writeBuildRecord(fresh, set, slug, "main");
    EXPECT_TRUE(fs::exists(p.folder("main") / "build.json"));
    EXPECT_EQ(p.store.readBuildRecord(set, slug, "main"), fresh);
    EXPECT_FALSE(p.store.readBuildRun(set, slug, "main")) << "the legacy run is no longer read";
}

TEST(BuildStateTest, WritersCheckTheIconAndTheirIdentifiers) {
    Workspace p;
    BuildRecord record("icon.png", "0.8.9", "e", {}, std::nullopt, StateCoding::now());
    BuildRun run;
    EXPECT_EQ(errorMessage([&] { p.store.writeBuildRecord(record, set, "gone", "main"); }),
              "the icon set-001/gone was deleted");
    EXPECT_EQ(errorMessage([&] { p.store.writeBuildRun(run, set, "gone", "main"); }),
              "the icon set-001/gone was deleted");
    // The refusal comes before any folder is made, so a late write cannot bring a deleted icon's
    // folder back.
    EXPECT_FALSE(fs::exists(p.store.iconFolder(set, "gone")));

    struct Case {
        std::string set, slug, direction, message;
    } cases[] = {
        {"../x", slug, "main", "\"../x\" is not a set id (set-001, set-002, \u2026)"},
        {set, "../sun", "main",
         "icon slug \"../sun\" is not valid: use a-z, 0-9 and -, no leading hyphen, at most 64 characters"},
        {set, slug, "../../../x", "Invalid direction ../../../x"},
        {set, slug, "Main", "Invalid direction Main"},
        {set, slug, "", "Invalid direction "},
    };
    // Each case has one bad identifier and both writers must give the same message. The empty
    // direction is refused like the others, which is why its expected text ends in a space.
    for (const auto& c : cases) {
        EXPECT_EQ(errorMessage([&] { p.store.writeBuildRecord(record, c.set, c.slug, c.direction); }), c.message);
        EXPECT_EQ(errorMessage([&] { p.store.writeBuildRun(run, c.set, c.slug, c.direction); }), c.message);
    }
    // In the direction cases the set and icon are valid, so a builds folder here would mean that
    // the direction was checked too late.
    EXPECT_FALSE(fs::exists(p.store.buildsFolder(set, slug)));
}

TEST(BuildStateTest, RecordWriteWaitsForTheProjectLockAndTimesOut) {
    Workspace p(0.3);
    BuildRecord record("icon.png", "0.8.9", "e", {}, std::nullopt, StateCoding::now());
    {
        // The block limits the lock's life. Inside it the store gives up after its 0.3 s, names
        // the lock file in the error and leaves no build.json; after it the same store can write.
        test::HeldLock held(p.store.lockURL(), 3000);
        EXPECT_EQ(errorMessage([&] { p.store.writeBuildRecord(record, set, slug, "main"); }),
                  "Another process held " + p.store.lockURL().string() + " for over 0.3 s. Try again.");
        EXPECT_FALSE(fs::exists(p.folder("main") / "build.json"));
    }
    p.store.writeBuildRecord(record, set, slug, "main");
    EXPECT_EQ(p.store.readBuildRecord(set, slug, "main"), record);
}

TEST(BuildReaderTest, LifecycleOfADirection) {
    // The test's own pid plays the living builder, since it is sure to exist while the test runs.
    const auto live = static_cast<std::int32_t>(::getpid());
    const Date now = StateCoding::now();
    {
        SCOPED_TRACE("only a lock and a plan");
        Workspace p;
        test::writeFile(p.folder("main") / ".lock", "");
        // Neither file says that something was built or is being built, so the direction is not
        // listed.
        test::writeFile(p.folder("main") / "plan.json", "{}");
        EXPECT_TRUE(p.store.readBuilds(set, slug).empty());
    }
    {
        SCOPED_TRACE("a live run and nothing else");
        Workspace p;
        // A live run is enough for an entry without a record or hero. The products then stay empty
        // and only the folder and the running flag are filled.
        p.writeRun("main", BuildRun::State::running, live, now);
        auto e = p.entry();
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->running);
        EXPECT_FALSE(e->record);
        EXPECT_FALSE(e->hero);
        EXPECT_FALSE(e->package);
        EXPECT_FALSE(e->ground);
        EXPECT_TRUE(e->layers.empty());
        EXPECT_EQ(e->folder, p.folder("main"));
    }
    {
        SCOPED_TRACE("the same run done, and one whose builder died or whose pid was reused");
        Workspace p;
        // The pid is alive here, but the state is done, so the run no longer carries an entry and
        // there is no record to do it instead.
        p.writeRun("main", BuildRun::State::done, live, now);
        EXPECT_FALSE(p.entry());
        p.writeRun("main", BuildRun::State::running, deadPid(), now);
        EXPECT_FALSE(p.entry());
        // The pid exists, but the run claims to have started an hour ago. This is the reused pid:
        // a living process alone does not prove that the builder is still at work.
        p.writeRun("main", BuildRun::State::running, live, now - 1h);
        EXPECT_FALSE(p.entry());
    }
    {
        SCOPED_TRACE("a live run over an older record");
        Workspace p;
        p.writeOutputs("main");
        p.writeRecord("main", Workspace::made());
        // A new run does not hide the earlier result: the entry is marked as running and still
        // shows the hero, package and layers of the record.
        p.writeRun("main", BuildRun::State::running, live, now);
        auto e = p.entry();
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->running);
        ASSERT_TRUE(e->record);
        ASSERT_TRUE(e->hero);
        EXPECT_EQ(e->hero->url, p.folder("main") / "out/renders/Default.png");
        EXPECT_EQ(e->package, p.folder("main") / "out/Sun.icon");
        EXPECT_EQ(e->layers.size(), 2u);
    }
    {
        SCOPED_TRACE("a finished record with products");
        Workspace p;
        p.writeOutputs("main");
        p.writeRecord("main", Workspace::made());
        p.writeRun("main", BuildRun::State::done, live, now);
        auto e = p.entry();
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->running);
        // A record with products carries schema 1; one without them has no schema, as checked
        // further down.
        EXPECT_EQ(e->record->schema, 1);
        fs::path assets = p.folder("main") / "out/Sun.icon/Assets";
        ASSERT_TRUE(e->ground);
        EXPECT_EQ(e->ground->tinted->url, assets / "ground-mono.png");
        ASSERT_EQ(e->layers.size(), 2u);
        // The order ray, sun is the record's. The package would have given sun first.
        EXPECT_EQ(e->layers[0].name, "ray");
        EXPECT_EQ(e->layers[1].name, "sun");
        EXPECT_EQ(e->layers[1].dark->url, assets / "sun-dark.png");
        EXPECT_EQ(e->layers[1].dark->stamp, FileStamp::of(assets / "sun-dark.png"));
        EXPECT_FALSE(e->layers[1].tinted);

        // The record still names the hero, but the file must exist too. With the run done, nothing
        // else keeps the entry.
        fs::remove(p.folder("main") / "out/renders/Default.png");
        EXPECT_FALSE(p.entry()) << "its hero file is gone";
    }
    {
        SCOPED_TRACE("a record with products but no hero, even with out/renders/Default.png");
        Workspace p;
        p.writeOutputs("main");
        auto made = Workspace::made();
        // Once a record lists products, its word counts: a missing hero is not replaced by the
        // file at the usual place, though writeOutputs has put one there.
        made.hero.reset();
        p.writeRecord("main", made);
        EXPECT_FALSE(p.entry());
    }
    {
        SCOPED_TRACE("a record without products over earlier outputs");
        Workspace p;
        p.writeOutputs("main");
        // Without products in the record the reader falls back to the folder: the hero at its
        // usual place, the package found in out, and layers and ground taken from the package's
        // document.
        p.writeRecord("main", std::nullopt);
        auto e = p.entry();
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->record->schema);
        EXPECT_EQ(e->hero->url, p.folder("main") / "out/renders/Default.png");
        EXPECT_EQ(e->package, p.folder("main") / "out/Sun.icon");
        ASSERT_EQ(e->layers.size(), 2u);
        EXPECT_EQ(e->layers[0].name, "sun") << "the package lists the last written layer first";
        EXPECT_EQ(e->ground->name, "ground");

        fs::remove(p.folder("main") / "out/renders/Default.png");
        EXPECT_FALSE(p.entry()) << "no hero and no live run";
    }
    {
        SCOPED_TRACE("a running status whose builder is dead, no hero");
        Workspace p;
        p.writeRecord("main", std::nullopt);
        // A record and a running status are both present, but neither counts: the builder is dead
        // and there is no hero file.
        p.writeRun("main", BuildRun::State::running, deadPid(), now);
        EXPECT_FALSE(p.entry());
    }
    {
        SCOPED_TRACE("a record of a newer schema, even with a live run");
        Workspace p;
        p.writeOutputs("main");
        p.writeRecord("main", Workspace::made());
        // A schema above the known one hides the direction entirely. The live run written next
        // would be enough for an entry on its own, so it shows that the record's schema is judged
        // first.
        p.editRecord("main", [](auto& json) { json["schema"] = 2; });
        p.writeRun("main", BuildRun::State::running, live, now);
        EXPECT_FALSE(p.entry());
    }
}

TEST(BuildReaderTest, LayersComeFromTheRecordThenThePackage) {
    Workspace p;
    p.writeOutputs("main");
    auto made = Workspace::made();
    // One layer with a name that the package does not have, so the result shows which source was
    // used.
    made.layers = {BuildLayer{"only-one", "out/Sun.icon/Assets/sun.png"}};
    p.writeRecord("main", made);
    auto e = p.entry();
    ASSERT_EQ(e->layers.size(), 1u) << "the record wins over the package";
    EXPECT_EQ(e->layers[0].name, "only-one");

    // With the key gone, not just empty, the reader takes the layers from the package's document,
    // hence two layers with sun first.
    p.editRecord("main", [](auto& json) { json.erase("layers"); });
    e = p.entry();
    ASSERT_EQ(e->layers.size(), 2u);
    EXPECT_EQ(e->layers[0].name, "sun");
    EXPECT_EQ(e->ground->image->url, p.folder("main") / "out/Sun.icon/Assets/ground.png");

    p.editRecord("main", [](auto& json) { json["ground"] = {{"name", "rec"}, {"image", "out/renders/Default.png"}}; });
    // The layers key is still missing from the step before, so without icon.json there is no
    // source left and the list is empty. The ground has its own key in the record and does not
    // depend on the package's document.
    fs::remove(p.folder("main") / "out/Sun.icon/icon.json");
    e = p.entry();
    EXPECT_TRUE(e->layers.empty());
    EXPECT_EQ(e->ground->name, "rec");

    // The named package does not exist. Only that part is dropped; the hero still carries the
    // entry.
    p.editRecord("main", [](auto& json) { json["package"] = "out/Gone.icon"; });
    e = p.entry();
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->package);
    EXPECT_TRUE(e->hero);
}

TEST(BuildReaderTest, PackageOfARecordWithoutProductsIsTheFirstByName) {
    Workspace p;
    p.writeRecord("main", std::nullopt);
    fs::path out = p.folder("main") / "out";
    test::writeFile(out / "renders/Default.png", "hero");
    fs::create_directories(out / "b.icon");
    // A dot sorts before a letter, so this folder would come first by name if hidden ones were not
    // skipped. b.icon is made before a.icon so that the order of creation cannot give the right
    // answer by chance.
    fs::create_directories(out / ".x.icon");
    fs::create_directories(out / "a.icon");
    EXPECT_EQ(p.entry()->package, out / "a.icon");
    fs::remove(out / "a.icon");
    // The first name is chosen before its kind is checked. A plain file called a.icon therefore
    // leaves the entry without a package.
    test::writeFile(out / "a.icon", "a file");
    EXPECT_FALSE(p.entry()->package) << "b.icon is not tried";
}

TEST(BuildReaderTest, MissingImagesLeaveTheLayer) {
    Workspace p;
    p.writeOutputs("main");
    auto made = Workspace::made();
    // The three images of a layer are judged separately: nope.png does not exist, so dark is
    // absent, while the tinted image after it is still found.
    made.layers = {BuildLayer{"sun", "out/Sun.icon/Assets/sun.png", "out/Sun.icon/Assets/nope.png",
                              "out/Sun.icon/Assets/ray.png"},
                   BuildLayer{"dir", "out/Sun.icon/Assets"}};
    p.writeRecord("main", made);
    auto e = p.entry();
    ASSERT_EQ(e->layers.size(), 2u);
    EXPECT_TRUE(e->layers[0].image);
    EXPECT_FALSE(e->layers[0].dark);
    EXPECT_TRUE(e->layers[0].tinted);
    // The path exists but is a folder, and an image must be a file. The layer itself stays in the
    // list, so the count still matches the record.
    EXPECT_FALSE(e->layers[1].image);
}

TEST(BuildReaderTest, PathsThatLeaveTheBuildFolderAreAbsent) {
    Workspace p;
    p.writeOutputs("main");
    test::writeFile(p.dir / "secret.png", "secret");
    fs::path f = p.folder("main");
    fs::create_symlink(p.dir / "secret.png", f / "out/Sun.icon/Assets/link.png");
    fs::create_directories(p.dir / "elsewhere.icon");
    fs::create_symlink(p.dir / "elsewhere.icon", f / "out/Linked.icon");
    std::string up = "../../../../../../secret.png";
    // Makes sure that the six steps up really reach the secret file. Otherwise its absence from
    // the entry would prove nothing.
    ASSERT_TRUE(fs::exists(f / up));
    auto made = Workspace::made();
    // Three ways out of the folder in one layer: steps up, an absolute path and a link that lies
    // inside but points outside. The second layer also uses "..", but ends inside and must keep
    // its image.
    made.layers = {BuildLayer{"up", up, (p.dir / "secret.png").string(), "out/Sun.icon/Assets/link.png"},
                   BuildLayer{"in", "out/Sun.icon/../Sun.icon/Assets/sun.png"}};
    made.ground = BuildLayer{"ground", (p.dir / "secret.png").string()};
    p.writeRecord("main", made);

    auto e = p.entry();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->layers.size(), 2u);
    EXPECT_FALSE(e->layers[0].image);
    EXPECT_FALSE(e->layers[0].dark);
    EXPECT_FALSE(e->layers[0].tinted) << "a link out of the folder";
    EXPECT_TRUE(e->layers[1].image) << "a path that stays inside is fine";
    EXPECT_FALSE(e->ground->image);

    for (const std::string& hero : {up, (p.dir / "secret.png").string()}) {
        p.editRecord("main", [&](auto& json) { json["hero"] = hero; });
        // A hero outside the folder counts as no hero, and as no run is live the whole entry goes.
        EXPECT_FALSE(p.entry()) << hero;
    }
    // Puts the hero back. Without it there would be no entry, and the package checks below would
    // read through an empty optional.
    p.editRecord("main", [](auto& json) { json["hero"] = "out/renders/Default.png"; });
    // The last case, ".", does not leave the folder, but the build folder itself is not accepted
    // as a package either.
    for (const std::string& package : {std::string("out/Linked.icon"), std::string("../../../../../../elsewhere.icon"),
                                       (p.dir / "elsewhere.icon").string(), std::string(".")}) {
        p.editRecord("main", [&](auto& json) { json["package"] = package; });
        EXPECT_FALSE(p.entry()->package) << package;
    }

    // A package's document naming images outside the folder.
    p.editRecord("main", [](auto& json) {
        // Names the real package again and drops the record's layers, so that the image names come
        // from icon.json.
        json["package"] = "out/Sun.icon";
        json.erase("layers");
    });
    test::writeFile(f / "out/Sun.icon/icon.json",
                    R"({"groups":[{"name":"subject","layers":[{"name":"x","image-name":"../../../../../../../../secret.png"},
                                                              {"name":"y","image-name":"sun.png"}]}]})");
    e = p.entry();
    ASSERT_EQ(e->layers.size(), 2u);
    EXPECT_FALSE(e->layers[0].image);
    EXPECT_TRUE(e->layers[1].image);
}

// Links and ".." judged as before, whether the kernel settles them beneath the folder or the
// reader falls back to resolving both paths: a loop is absent, an absolute link that points back
// inside is present, and so is a path that leaves through ".." and comes back.
TEST(BuildReaderTest, LinksAndDotDotKeepTheirMeaning) {
    Workspace p;
    p.writeOutputs("main");
    fs::path f = p.folder("main");
    // The two links point at each other, so following them never ends in a file. Their targets are
    // relative to out, where both lie.
    fs::create_symlink("loop2", f / "out/loop1");
    fs::create_symlink("loop1", f / "out/loop2");
    fs::create_symlink(f / "out/renders/Default.png", f / "out/absolute.png");
    fs::create_directory_symlink(f / "out/Sun.icon", f / "out/AbsoluteSun.icon");
    fs::create_symlink("renders/Default.png", f / "out/relative.png");
    fs::create_symlink(f, f / "out/self");
    // For main this is "../main/out/renders/Default.png": it steps out into the builds folder and
    // comes back in by the folder's own name.
    const std::string back = "../" + f.filename().string() + "/out/renders/Default.png";
    struct Case {
        std::string path;
        bool present;
    };
    // The path "out/self" leads to the build folder, which is no image, while a path through it to
    // the hero is fine. The last three cases end in a folder or pass through a file as if it were
    // one, so they give no image.
    const Case cases[] = {
        {"out/loop1", false},
        {"out/loop1/x.png", false},
        {"out/absolute.png", true},
        {"out/AbsoluteSun.icon/Assets/sun.png", true},
        {"out/relative.png", true},
        {back, true},
        {"out/renders/../renders/Default.png", true},
        {"out/self", false},
        {"out/self/out/renders/Default.png", true},
        {"out/renders/Default.png/..", false},
        {".", false},
        {"out/..", false},
    };
    for (const auto& c : cases) {
        auto made = Workspace::made();
        made.layers = {BuildLayer{"probe", c.path}};
        p.writeRecord("main", made);
        auto e = p.entry();
        // The hero stays intact in all cases, so the entry must exist and only the probed image
        // may vary.
        ASSERT_TRUE(e) << c.path;
        ASSERT_EQ(e->layers.size(), 1u) << c.path;
        EXPECT_EQ(e->layers[0].image.has_value(), c.present) << c.path;
    }
    for (const auto& entry : std::vector<std::pair<std::string, bool>>{
             {"out/AbsoluteSun.icon", true}, {"out/self/out/Sun.icon", true}, {"out/self", false}, {"out/loop1", false}}) {
        const std::string& package = entry.first;
        const bool present = entry.second;
        // Starts from a fresh record each time, which also removes the probe layer. "out/self" is
        // a folder inside the build, yet it resolves to the build folder itself and so is no
        // package.
        p.writeRecord("main", Workspace::made());
        p.editRecord("main", [&](auto& json) { json["package"] = package; });
        EXPECT_EQ(p.entry()->package.has_value(), present) << package;
    }
}

TEST(BuildReaderTest, ALinkedBuildFolderIsNoBuild) {
    // A finished build outside the project, and links to it where the icon's builds would be.
    struct Case {
        std::string name;
        fs::path link;    // relative to the icon folder
        fs::path target;  // relative to the outside build's folder
    };
    const std::vector<Case> cases = {
        {"direction", "builds/main", "main"},
        {"other direction", "builds/dusk", "main"},
        {"builds folder", "builds", "."},
        {"legacy folder", "build", "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace outside;
        outside.writeOutputs("main");
        outside.writeRecord("main", Workspace::made());
        // Shows that the outside build is complete and readable in its own project. When it is not
        // seen through the link, the link is the reason.
        ASSERT_EQ(outside.store.readBuilds(set, slug).size(), 1u);
        const fs::path elsewhere = outside.store.buildsFolder(set, slug);

        Workspace w;
        const fs::path icon = w.store.iconFolder(set, slug);
        // Only the parent is made, because creating the symlink fails if something already exists
        // at its place.
        fs::create_directories((icon / c.link).parent_path());
        fs::create_directory_symlink((elsewhere / c.target).lexically_normal(), icon / c.link);
        // The legacy link is checked as main, the direction for which the legacy folder is read.
        const std::string direction = c.name == "other direction" ? "dusk" : "main";
        EXPECT_TRUE(w.store.buildDirections(set, slug).empty());
        EXPECT_TRUE(w.store.readBuilds(set, slug).empty());
        EXPECT_FALSE(w.store.hasBuild(set, slug));
        EXPECT_EQ(w.store.readBuildRecord(set, slug, direction), std::nullopt);
        EXPECT_FALSE(w.store.openBuild(set, slug, direction));
        // A build of the icon's own next to a linked one still shows.
        if (c.link != "builds") {
            w.writeOutputs("day");
            w.writeRecord("day", Workspace::made());
            auto entries = w.store.readBuilds(set, slug);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].direction, "day");
        }
    }
}

TEST(BuildReaderTest, DirectionsInOrderAndStampsThatMakeEntriesDiffer) {
    Workspace p;
    fs::path legacy = p.store.legacyBuildFolder(set, slug);
    test::writeFile(legacy / "out/renders/Default.png", "old hero");
    // Encoded and written by hand: writeBuildRecord would create the current folder of main and so
    // hide the legacy one.
    test::writeFile(legacy / "build.json",
                    BuildRecord("icon.png", "0.8.0", "e", {}, std::nullopt, StateCoding::now()).encoded());
    p.writeOutputs("dusk");
    p.writeRecord("dusk", Workspace::made());
    auto entries = p.store.readBuilds(set, slug);
    ASSERT_EQ(entries.size(), 2u);
    // main comes first although dusk sorts before it by name, and its entry points at the legacy
    // folder.
    EXPECT_EQ(entries[0].direction, "main");
    EXPECT_EQ(entries[0].folder, legacy);
    EXPECT_EQ(entries[0].hero->url, legacy / "out/renders/Default.png");
    EXPECT_EQ(entries[1].direction, "dusk");
    EXPECT_EQ(entries[1].id(), "dusk");

    EXPECT_EQ(p.store.readBuilds(set, slug), entries) << "an unchanged folder reads the same";
    // The path stays the same and the new text is longer, so only the hero's stamp can tell the
    // two readings apart. The entry of main must not change with it.
    test::writeFile(p.folder("dusk") / "out/renders/Default.png", "a new hero");
    auto changed = p.store.readBuilds(set, slug);
    EXPECT_NE(changed, entries);
    EXPECT_EQ(changed[0], entries[0]);

    // While a run is live, a status rewritten with only a new time makes the entry differ.
    const auto live = static_cast<std::int32_t>(::getpid());
    Date started = StateCoding::now();
    BuildRun run(BuildRun::State::running, std::string("pack"), {"pack"}, std::nullopt, live, std::nullopt, 1, started,
                 started);
    p.store.writeBuildRun(run, set, slug, "dusk");
    auto first = p.entry("dusk");
    // Nothing but this time differs between the two writes, so the entry must carry the run's
    // update time for the two to compare as different.
    run.updated = started + 5s;
    p.store.writeBuildRun(run, set, slug, "dusk");
    auto second = p.entry("dusk");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}
