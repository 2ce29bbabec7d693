/*
 * Runs the removal, moving and pruning of build folders, and the atomic swap of an icon folder,
 * against real files in temporary directories. A workspace holds a store with one icon, and its
 * discard callback renames what the store hands over into a folder the test can inspect. Removal
 * goes through a fixed path: names are checked, the lock is tried, the folder is renamed to an
 * aside name, and only then is it discarded, so a failure at the end has to undo the rename. The
 * last test replaces function hooks shared by the whole process and has to put them back.
 */
#include <gtest/gtest.h>

#include "LockHolder.hpp"
#include "TestSupport.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/Trash.hpp"
#include "core/Build/AtomicFolder.hpp"
#include "core/Build/BuildPrune.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

const std::string set = "set-001";
const std::string slug = "sunrise";

// Turns the outcome of a call into one string, so a single comparison tells a missing refusal,
// "(no error)", from a wrong one. Exceptions of other types are not caught and fail the test.
std::string errorMessage(auto&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error.message();
    }
    return "(no error)";
}

// Members are built in the order declared, so the temporary folder exists before the store takes
// its path, and it is the last of the three to be destroyed.
struct Workspace {
    test::TempDir dir;
    ProjectStore store{dir.path()};
    std::vector<fs::path> discarded;

    Workspace() {
        store.create();
        // Writing the record also creates the icon's folder, which icon() finds again as the
        // parent of this path.
        test::writeFile(store.iconRecordURL(set, slug), "{}");
    }

    fs::path icon() const { return store.iconRecordURL(set, slug).parent_path(); }

    fs::path build(const std::string& direction) {
        fs::path folder = store.buildFolder(set, slug, direction);
        test::writeFile(folder / "build.json", "{}\n");
        // The empty lock file gives a LockHolder something to hold; its presence alone does not
        // mean that the build is running.
        test::writeFile(folder / ".lock", "");
        return folder;
    }

    // A discard that keeps what it was given in a folder of the test's own.
    ProjectStore::Discard keep() {
        // The lambda holds this, so it must not outlive the workspace. The rename stays inside one
        // temporary folder, and the path is recorded only after it succeeds, so a failed discard
        // leaves no entry in the list.
        return [this](const fs::path& item) {
            fs::create_directories(dir / "discarded");
            const fs::path destination = dir / "discarded" / item.filename();
            fs::rename(item, destination);
            discarded.push_back(destination);
        };
    }
};

TEST(BuildUpkeepTests, RefusesARunningBuildAndRemovesItOnceItEnds) {
    Workspace w;
    const fs::path folder = w.build("main");
    test::LockHolder holder(folder / ".lock");
    // A refusal has to come before the rename and the discard, which is why both the folder's
    // content and the empty list are checked next.
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "main", w.keep()); }),
              "The main build of set-001/sunrise is running");
    EXPECT_TRUE(fs::exists(folder / "build.json"));
    EXPECT_TRUE(w.discarded.empty());

    // The lock has to be released first; the same call would otherwise be refused again.
    holder.end();
    w.store.removeBuild(set, slug, "main", w.keep());
    ASSERT_EQ(w.discarded.size(), 1u);
    // The discard keeps the file name it receives, so this is the name the store chose: slug,
    // direction and "build" in place of the bare "main", which would say little once it lies in a
    // Trash.
    EXPECT_EQ(w.discarded[0].filename(), "sunrise main build");
    EXPECT_TRUE(fs::exists(w.discarded[0] / "build.json"));
    EXPECT_FALSE(fs::exists(folder));
    // The only build is gone, so its empty parent folder is removed with it.
    EXPECT_FALSE(fs::exists(w.icon() / "builds"));
}

TEST(BuildUpkeepTests, RemovalGoesToTheTrashByDefault) {
    Workspace w;
    const fs::path data = w.dir / "data";
    // Points the Trash into the temporary folder. It must be set before the removal, or the build
    // would land in the user's own Trash.
    test::ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
    const fs::path folder = w.build("main");
    test::writeFile(folder / "out" / "hero.png", "hero");

    // Refused while a real process holds the build's lock; nothing reaches the Trash.
    test::LockHolder holder(folder / ".lock");
    // No discard is passed here, so the store's default, the Trash, is what gets used.
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "main"); }),
              "The main build of set-001/sunrise is running");
    EXPECT_TRUE(fs::exists(folder / "out" / "hero.png"));
    EXPECT_FALSE(fs::exists(data / "Trash" / "files" / "sunrise main build"));

    holder.end();
    w.store.removeBuild(set, slug, "main");
    const fs::path trashed = data / "Trash" / "files" / "sunrise main build";
    EXPECT_EQ(test::readFile(trashed / "out" / "hero.png"), "hero");
    EXPECT_TRUE(fs::exists(trashed / ".lock"));
    const std::string info = test::readFile(data / "Trash" / "info" / "sunrise main build.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
    // The recorded path is the aside name inside builds, not builds/main, because the folder is
    // renamed before it goes to the Trash. The name holds spaces, so the expected text needs the
    // same encoding as the info file.
    EXPECT_NE(info.find(Trash::encodePath((w.icon() / "builds" / "sunrise main build").string())), std::string::npos)
        << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(w.icon() / "builds"));
}

TEST(BuildUpkeepTests, ATrashThatCannotTakeTheBuildLeavesItInPlace) {
    Workspace w;
    // The data folder is a plain file: no Trash can be made under it.
    test::writeFile(w.dir / "data", "not a folder");
    test::ScopedEnv xdg("XDG_DATA_HOME", (w.dir / "data").c_str());
    const fs::path folder = w.build("dusk");
    // The message names the aside path, which shows that the rename had already happened when the
    // Trash failed. The checks below then show it undone: the content and the lock are back under
    // the old name and the aside name is free.
    const std::string message = errorMessage([&] { w.store.removeBuild(set, slug, "dusk"); });
    EXPECT_TRUE(message.starts_with("Cannot move " + (w.icon() / "builds" / "sunrise dusk build").string() +
                                    " to the trash"))
        << message;
    EXPECT_TRUE(fs::exists(folder / "build.json"));
    EXPECT_TRUE(fs::exists(folder / ".lock"));
    EXPECT_FALSE(fs::exists(w.icon() / "builds" / "sunrise dusk build"));
}

TEST(BuildUpkeepTests, RemovalRefusalsComeBeforeAnyChange) {
    Workspace w;
    const fs::path folder = w.build("main");
    // A null message means that the wording is left open and any StoreError will do. The direction
    // is a std::string because one case builds its value of 33 letters at run time.
    struct Case {
        const char* set;
        const char* slug;
        std::string direction;
        const char* message;
    };
    const Case cases[] = {
        {"set-001", "sunrise", "Main", "Invalid direction Main"},
        {"set-001", "sunrise", "", "Invalid direction "},
        {"set-001", "sunrise", std::string(33, 'a'), nullptr},
        {"set-001", "sunrise", "../main", "Invalid direction ../main"},
        {"set-001", "sunrise", "dusk", "No dusk build of set-001/sunrise"},
        {"set-001", "../x", "main", nullptr},
        {"../set", "sunrise", "main", nullptr},
    };
    // Most rows hold a malformed name; "dusk" is well formed but has no build, so it gets past the
    // name check and fails at the lookup. The one existing build, main, has to survive the whole
    // loop.
    for (const Case& c : cases) {
        const std::string message = errorMessage([&] { w.store.removeBuild(c.set, c.slug, c.direction, w.keep()); });
        if (c.message) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_NE(message, "(no error)") << c.direction;
        }
    }
    EXPECT_TRUE(fs::exists(folder / "build.json"));
    EXPECT_TRUE(w.discarded.empty());

    // A lock file that cannot be opened could hide a running build: refused.
    fs::remove(folder / ".lock");
    // The file has to be removed first, since a directory cannot be created over it. Opening a
    // directory for writing fails with EISDIR, which is 21 on Linux, and that is a different
    // failure from a lock held by someone else.
    fs::create_directory(folder / ".lock");
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "main", w.keep()); }),
              "Cannot open " + (folder / ".lock").string() + " (Is a directory, errno 21)");
    EXPECT_TRUE(fs::exists(folder / "build.json"));
}

TEST(BuildUpkeepTests, AFailingDiscardPutsTheBuildBack) {
    Workspace w;
    const fs::path folder = w.build("dusk");
    w.build("main");
    // Throws without touching the folder, which then still lies under its aside name. The store
    // has to rename it back and pass the error on with its text unchanged.
    const auto refuse = [](const fs::path&) { throw StoreError::io("The Trash is full"); };
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "dusk", refuse); }), "The Trash is full");
    EXPECT_TRUE(fs::exists(folder / "build.json"));
    EXPECT_FALSE(fs::exists(w.icon() / "builds" / "sunrise dusk build"));

    // Without a lock file, and with the plain aside name taken: a suffix of 8 hex digits.
    fs::remove(folder / ".lock");
    fs::create_directories(w.icon() / "builds" / "sunrise dusk build");
    w.store.removeBuild(set, slug, "dusk", w.keep());
    ASSERT_EQ(w.discarded.size(), 1u);
    const std::string name = w.discarded[0].filename().string();
    EXPECT_TRUE(name.starts_with("sunrise dusk build ")) << name;
    // The prefix has 19 characters, so the whole name has 27. Only the length of the suffix is
    // checked, as its digits differ between runs.
    EXPECT_EQ(name.size(), std::string("sunrise dusk build ").size() + 8);
    // The parent folder stays this time, because another build still lives in it.
    EXPECT_TRUE(fs::exists(w.icon() / "builds" / "main"));
}

TEST(BuildUpkeepTests, LegacyBuildMovesOrStays) {
    Workspace w;
    // The legacy place is "build", directly in the icon's folder, next to the newer "builds" that
    // holds one folder for each direction.
    const fs::path legacy = w.icon() / "build";
    EXPECT_EQ(w.store.moveLegacyBuild(set, slug), ProjectStore::LegacyBuildMove::none);

    test::writeFile(legacy, "a file, not a build");
    EXPECT_EQ(w.store.moveLegacyBuild(set, slug), ProjectStore::LegacyBuildMove::none);
    // The plain file has to go before a folder of the same name can be written.
    fs::remove(legacy);

    test::writeFile(legacy / "build.json", "{\"old\":true}");
    EXPECT_EQ(w.store.moveLegacyBuild(set, slug), ProjectStore::LegacyBuildMove::moved);
    EXPECT_EQ(test::readFile(w.icon() / "builds/main/build.json"), "{\"old\":true}");
    EXPECT_FALSE(fs::exists(legacy));

    test::writeFile(legacy / "build.json", "{\"older\":true}");
    // builds/main is taken by the first move, so the second legacy folder stays where it is and
    // neither build overwrites the other.
    EXPECT_EQ(w.store.moveLegacyBuild(set, slug), ProjectStore::LegacyBuildMove::kept);
    EXPECT_EQ(test::readFile(legacy / "build.json"), "{\"older\":true}");

    // Removing main while only the legacy folder holds it.
    fs::remove_all(w.icon() / "builds");
    // With builds gone, the legacy folder counts as the main build, and it is discarded under the
    // same name as an ordinary one.
    w.store.removeBuild(set, slug, "main", w.keep());
    ASSERT_EQ(w.discarded.size(), 1u);
    EXPECT_EQ(w.discarded[0].filename(), "sunrise main build");
    EXPECT_FALSE(fs::exists(legacy));
}

TEST(BuildUpkeepTests, PruneListsTheIntermediatesWithTheirBytes) {
    test::TempDir dir;
    const fs::path f = dir / "build";
    test::writeFile(f / "layers/sun.drawn.png", std::string(1000, 'x'));
    test::writeFile(f / "layers/deep/sun.png", std::string(24, 'x'));
    test::writeFile(f / "out/renders/Default.png", std::string(300, 'x'));
    test::writeFile(f / "out/zoom-2.png", std::string(20, 'x'));
    test::writeFile(f / "out/zoom-1.png", std::string(10, 'x'));
    test::writeFile(f / "out/zoom.txt", "keep");
    test::writeFile(f / "out/App.icon/icon.json", "{}");
    test::writeFile(f / "out/hero.png", "hero");
    test::writeFile(f / "build.json", "{}");
    // The link leads to a file of 2 bytes. Following it would raise the total from 1354 to 1356.
    fs::create_symlink(f / "build.json", f / "layers/link");

    // The bytes are 1000 + 24 for layers with its subfolder, 300 for the renders and 10 + 20 for
    // the zoom images. The names come in sorted order although zoom-2 was written first.
    const BuildPrune::Result expected{{"layers", "out/renders", "out/zoom-1.png", "out/zoom-2.png"}, 1354};
    // With true, prune only reports, so this call has to come before the one that deletes; both
    // must give the same result.
    EXPECT_EQ(BuildPrune::prune(f, true), expected);
    EXPECT_TRUE(fs::exists(f / "layers"));
    EXPECT_EQ(BuildPrune::prune(f, false), expected);
    for (const char* gone : {"layers", "out/renders", "out/zoom-1.png", "out/zoom-2.png"}) {
        EXPECT_FALSE(fs::exists(f / gone)) << gone;
    }
    for (const char* kept : {"out/zoom.txt", "out/App.icon/icon.json", "out/hero.png", "build.json"}) {
        EXPECT_TRUE(fs::exists(f / kept)) << kept;
    }
    // Nothing is left to prune, which gives an empty result and not an error. A folder that does
    // not exist is treated the same way.
    EXPECT_EQ(BuildPrune::prune(f, false), BuildPrune::Result{});
    EXPECT_EQ(BuildPrune::prune(dir / "missing", false), BuildPrune::Result{});
    EXPECT_EQ(BuildPrune::size(f / "out/hero.png"), 4);
    EXPECT_EQ(BuildPrune::size(dir / "missing"), 0);
}

TEST(BuildUpkeepTests, LinkedBuildFoldersAreNeitherRemovedMovedNorPruned) {
    Workspace w;
    const fs::path elsewhere = w.dir / "elsewhere";
    test::writeFile(elsewhere / "build.json", "{}\n");
    test::writeFile(elsewhere / "layers/ground.png", "drawn");
    test::writeFile(elsewhere / "out/renders/Default.png", "render");

    // builds/main a link: no build to remove, and nothing behind it moves.
    fs::create_directories(w.icon() / "builds");
    fs::create_directory_symlink(elsewhere, w.icon() / "builds/main");
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this text. What follows it is left open.
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "main", w.keep()); }).rfind(
                  "The main build of set-001/sunrise is a link or lies behind one", 0),
              0u);
    EXPECT_EQ(errorMessage([&] { w.store.openBuildFolder(set, slug, "main"); }).rfind(
                  "The main build of set-001/sunrise is a link", 0),
              0u);
    EXPECT_TRUE(w.discarded.empty());
    EXPECT_TRUE(fs::is_symlink(w.icon() / "builds/main"));
    // Removes the link itself and leaves its target alone, which the later parts of this test
    // still need.
    fs::remove(w.icon() / "builds/main");

    // A linked legacy folder is no legacy build: not moved, not removed.
    fs::create_directory_symlink(elsewhere, w.icon() / "build");
    EXPECT_EQ(w.store.moveLegacyBuild(set, slug), ProjectStore::LegacyBuildMove::none);
    EXPECT_EQ(errorMessage([&] { w.store.removeBuild(set, slug, "main", w.keep()); }),
              "No main build of set-001/sunrise");
    EXPECT_TRUE(fs::is_symlink(w.icon() / "build"));

    // Inside a real build folder, links in the place of what prune removes are removed as links.
    const fs::path folder = w.build("dusk");
    fs::create_directory_symlink(elsewhere / "layers", folder / "layers");
    fs::create_directory_symlink(elsewhere / "out", folder / "out");
    // Only the layers link is listed, with 0 bytes: the 5 bytes of the drawing behind it are not
    // counted. The renders behind the linked "out" are not listed either, because prune does not
    // go through that link.
    const BuildPrune::Result expected{{"layers"}, 0};
    EXPECT_EQ(BuildPrune::prune(folder, false), expected);
    EXPECT_FALSE(fs::exists(folder / "layers"));
    EXPECT_EQ(test::readFile(elsewhere / "layers/ground.png"), "drawn");
    EXPECT_EQ(test::readFile(elsewhere / "out/renders/Default.png"), "render");
    // A linked folder itself is refused.
    EXPECT_EQ(errorMessage([&] { BuildPrune::prune(w.icon() / "build", true); }).rfind("Cannot open ", 0), 0u);
}

// Runs as the hook between the two renames, when the old folder has been moved aside and the new
// one is not yet in place.
[[noreturn]] void dieBetweenRenames() { throw std::runtime_error("stopped between the renames"); }
// Gives back the error number as its result, as on a file system that cannot exchange two folders
// in one step. This forces the fallback with two renames.
int refuseExchange(const char*, const char*) { return EOPNOTSUPP; }

TEST(BuildUpkeepTests, TheNextSwapSettlesWhatAStoppedFallbackLeft) {
    test::TempDir dir;
    const fs::path target = dir / "Sun.icon";
    // The staged folder is a hidden sibling of the target, so it can be put in place by a rename.
    // stage("second") makes .Sun.icon.second.tmp with an icon.json that reads "second".
    const auto stage = [&](const std::string& content) {
        const fs::path staged = dir / (".Sun.icon." + content + ".tmp");
        test::writeFile(staged / "icon.json", content);
        return staged;
    };
    test::writeFile(target / "icon.json", "first");
    // The hooks are shared by the whole process, so the old value is kept and restored below.
    // EXPECT_THROW does not leave the test when it fails, so the restoring lines run in that case
    // too.
    auto savedExchange = AtomicFolder::exchange;
    AtomicFolder::exchange = refuseExchange;
    AtomicFolder::afterMovingAside = dieBetweenRenames;
    EXPECT_THROW(AtomicFolder::replace(target, stage("second")), std::runtime_error);
    AtomicFolder::afterMovingAside = nullptr;
    AtomicFolder::exchange = savedExchange;
    // The state after the stop: no folder at the target, and the "first" content only in the
    // left-over.
    EXPECT_FALSE(fs::exists(target));
    ASSERT_EQ(AtomicFolder::leftovers(target).size(), 1u);

    // Nothing at the target: the left-over comes back, then the new folder replaces it.
    fs::remove_all(dir / ".Sun.icon.second.tmp");
    AtomicFolder::replace(target, stage("third"));
    EXPECT_EQ(test::readFile(target / "icon.json"), "third");
    EXPECT_TRUE(AtomicFolder::leftovers(target).empty());

    // A left-over beside a standing target is removed; other hidden names stay.
    test::writeFile(dir / ".Sun.icon.0F8E2D64-1B7A-4C1E-9D3F-2A5B6C7D8E9F.old/icon.json", "stale");
    test::writeFile(dir / ".Sun.icon.notes.old/keep", "mine");
    // The left-over with a UUID between the target's name and ".old" is removed, while ".notes."
    // in that position does not match and its folder stays.
    AtomicFolder::replace(target, stage("fourth"));
    EXPECT_EQ(test::readFile(target / "icon.json"), "fourth");
    EXPECT_TRUE(AtomicFolder::leftovers(target).empty());
    EXPECT_TRUE(fs::exists(dir / ".Sun.icon.notes.old/keep"));
}

} // namespace
} // namespace korvanta
