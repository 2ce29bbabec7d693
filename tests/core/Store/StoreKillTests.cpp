// A real child process runs one store operation and is killed with SIGKILL at a chosen step;
// the next store operation must leave the project consistent with nothing of the user's lost.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>

#include "TestSupport.hpp"
#include "core/Store/IconIndex.hpp"
#include "core/Store/ProjectStore.hpp"

// Kills a helper process in the middle of a store operation and checks what a fresh store object
// then makes of the folder. Each test gets a temporary project holding one icon, "sun", adds files
// for the operation to take, runs the helper with a step name and requires that it died by
// SIGKILL. Three parameterized suites share that fixture: one compares the state after recovery
// with a table of expected outcomes, one deletes the icon between the kill and the recovery, and
// one compares the icon count with the listing. The parent and the helper share nothing but the
// disk and the environment.
extern char** environ;

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// Runs the helper and answers its wait status.
int runKiller(const std::vector<std::string>& arguments) {
    // The strings `program` and `copies` own the characters that argv points into, so both must
    // stay alive and unchanged until posix_spawn returns. The arguments are copied because argv
    // needs writable pointers and the parameter is const.
    std::string program = test::helperPath("store_killer").string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Passing environ hands the helper the fixture's XDG_DATA_HOME, so it resolves the same data
    // folder as this process. posix_spawn returns an error number instead of setting errno, hence
    // the comparison with 0.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        // The low seven bits of -1 are 127, not SIGKILL's 9, so a helper that could not start
        // fails the callers' check of the status instead of passing for a killed one.
        return -1;
    }
    int status = 0;
    // A signal that arrives during the wait makes waitpid fail with EINTR while the child still
    // runs, so the wait is taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Every hidden entry left anywhere in the sets, outside build folders.
std::vector<std::string> hiddenLeftOvers(const fs::path& sets) {
    std::vector<std::string> found;
    // The iterator is built without an error code, so a missing sets folder throws and fails the
    // test. The folder must therefore outlast the deletion of its last set.
    for (auto it = fs::recursive_directory_iterator(sets); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        if (name == "builds" || name == "build") {
            // Without this call the next increment would descend into the build folder; `continue`
            // alone skips just the entry itself.
            it.disable_recursion_pending();
            continue;
        }
        if (!name.empty() && name.front() == '.') {
            // A hidden folder is still descended into, so hidden entries below it are listed as
            // well. Paths are relative to the sets folder to keep a failure message readable.
            found.push_back(fs::relative(it->path(), sets).string());
        }
    }
    return found;
}

// The contents of every file in the trash's files folder.
std::multiset<std::string> trashContents(const fs::path& trash) {
    std::multiset<std::string> contents;
    std::error_code error;
    // With the error code, a trash folder that was never created gives an empty result instead of
    // an exception, which is what the cases that expect nothing in the trash rely on.
    for (auto it = fs::recursive_directory_iterator(trash / "files", error); !error && it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_regular_file()) {
            // Files are known by their bytes, so the names they have in the trash do not matter,
            // and the multiset keeps duplicates, so a file trashed twice is noticed.
            contents.insert(test::readFile(it->path()));
        }
    }
    return contents;
}

// One version of the icon "sun": what its record and files say.
struct Version {
    std::string prompt;
    std::int64_t width;
    std::string image;
    // An empty optional means the file must not exist, which expectSun checks; it does not mean
    // that the file goes unchecked.
    std::optional<std::string> raw;
    std::optional<std::string> original;
};

// Must match what SetUp stores: prompt, width and the bytes of the three files.
const Version oldSun{"v1", 1024, "image v1", "raw v1", "original v1"};
// The add-replace operation passes "-" for the original, so the replaced icon must have none, and
// the old original.png must be gone.
const Version newSun{"v2", 1024, "image v2", "raw v2", std::nullopt};
// The replace-image operation passes just an image and a raw file, so the prompt and the original
// stay those of v1 while the other values change.
const Version refitSun{"v1", 512, "image v3", "raw v3", "original v1"};

// old, noNewIcon, noCopy and noNewSet expect the same project, the one SetUp made. They are kept
// apart because old and noNewIcon also check the caller's files, and noNewSet also checks the next
// set number.
enum class Outcome { old, replaced, refitted, noNewIcon, newIcon, noCopy, copied, iconGone, noNewSet, newSet, setGone };

struct Case {
    const char* operation;
    const char* step;
    Outcome outcome;
    // File contents that must now be in the trash (images of unfinished changes).
    std::vector<std::string> trashed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.operation << " killed at " << c.step; }

// Derives from plain Test and not from TestWithParam, so that suites with different parameter
// types can each add their own WithParamInterface to the same fixture.
class StoreKillFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.create());
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = "sun";
        arguments.title = "Sun";
        arguments.prompt = "v1";
        arguments.by = "claude-code";
        arguments.image = file("sun-image", "image v1");
        arguments.raw = file("sun-raw", "raw v1");
        arguments.original = file("sun-original", "original v1");
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        arguments.created = StateCoding::now();
        store.addIcon(arguments);
        // Stands for build output the user already has: expectSun requires it to survive a change
        // of the icon, so a commit that swapped the whole icon folder for the staged one would
        // fail.
        test::writeFile(store.iconFolder("set-001", "sun") / "builds" / "main" / "build.json", "{}\n");
        // SetUp's own files went to the setup's addIcon. Forgetting them leaves in `given` just
        // the files later made for the killed operation.
        given.clear();
    }

    fs::path file(const std::string& name, const std::string& bytes) {
        fs::path path = dir / "renders" / name;
        test::writeFile(path, bytes);
        given.emplace_back(path, bytes);
        return path;
    }

    std::vector<std::string> arguments(const std::string& operation, const std::string& step) {
        // The helper's command line starts with the project folder and the step to die at; the
        // operation and its own arguments follow.
        std::vector<std::string> base{dir.path().string(), step};
        if (operation == "add-new") {
            return concat(base, {"add", "set-001", "moon", file("moon-image", "moon image").string(),
                                 file("moon-raw", "moon raw").string(), file("moon-original", "moon original").string(),
                                 "m1"});
        }
        if (operation == "add-replace") {
            return concat(base, {"add", "set-001", "sun", file("sun2-image", "image v2").string(),
                                 file("sun2-raw", "raw v2").string(), "-", "v2", "replace"});
        }
        if (operation == "replace-image") {
            return concat(base, {"replace-image", "set-001", "sun", file("sun3-image", "image v3").string(),
                                 file("sun3-raw", "raw v3").string()});
        }
        if (operation == "duplicate") {
            return concat(base, {"duplicate", "set-001", "sun"});
        }
        if (operation == "delete-icon") {
            return concat(base, {"delete-icon", "set-001", "sun"});
        }
        if (operation == "create-set") {
            return concat(base, {"create-set", "Second"});
        }
        // Any operation name not matched above ends here, so a misspelled one in a table would
        // delete the set.
        return concat(base, {"delete-set", "set-001"});
    }

    static std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    void expectSun(ProjectStore& reader, const Version& version) {
        fs::path folder = reader.iconFolder("set-001", "sun");
        IconSnapshot icon = reader.readIcon("set-001", "sun");
        EXPECT_EQ(icon.icon.prompt, version.prompt);
        EXPECT_EQ(icon.icon.image.width, version.width);
        EXPECT_EQ(test::readFile(folder / "icon.png"), version.image);
        EXPECT_EQ(icon.stamp, FileStamp::of(folder / "icon.png"));
        for (const auto& [name, bytes] : {std::pair{"raw.png", version.raw}, std::pair{"original.png", version.original}}) {
            if (bytes) {
                EXPECT_EQ(test::readFile(folder / name), *bytes) << name;
            } else {
                EXPECT_FALSE(fs::exists(folder / name)) << name;
            }
        }
        EXPECT_TRUE(fs::exists(folder / "builds" / "main" / "build.json"));
    }

    std::vector<std::string> slugs(ProjectStore& reader, const std::string& set) {
        std::vector<std::string> result;
        for (const auto& icon : reader.readIcons(set)) {
            result.push_back(icon.icon.slug);
        }
        // Sorted so that the expected lists do not depend on the listing's order. setIDs keeps the
        // store's order, which makes that order part of what is checked.
        std::sort(result.begin(), result.end());
        return result;
    }

    std::vector<std::string> setIDs(ProjectStore& reader) {
        std::vector<std::string> result;
        for (const auto& set : reader.readSets()) {
            result.push_back(set.id);
        }
        return result;
    }

    test::TempDir dir;
    // Declared after `dir`, whose path it uses, and before `store`, so the variable is set by the
    // time the store is constructed. It also keeps the test's trash inside the temporary folder.
    test::ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").c_str()};
    ProjectStore store{dir.path(), 5.0};
    // The caller's files the killed operation was given, with their bytes.
    std::vector<std::pair<fs::path, std::string>> given;
};

class StoreKillTest : public StoreKillFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(StoreKillTest, TheNextStoreCheckLeavesTheProjectConsistent) {
    const Case& c = GetParam();
    int status = runKiller(arguments(c.operation, c.step));
    // A step name that the operation never reaches lets the helper end by itself. The assertion
    // stops there, because the checks below would then describe a finished operation and not an
    // interrupted one.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the helper never reached " << c.step << " (status " << status << ")";

    // A new object is used because the fixture's store already made its check while adding "sun";
    // this one starts with nothing but what is on the disk.
    ProjectStore next(dir.path(), 5.0);
    RecoveryReport report = next.recover();
    // The streamed message is evaluated just when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(hiddenLeftOvers(next.setsDir()), std::vector<std::string>{});
    // A second check finds nothing left to do.
    EXPECT_TRUE(next.recover().empty());

    using Sets = std::vector<std::string>;
    switch (c.outcome) {
    case Outcome::old:
    case Outcome::noNewIcon:
    case Outcome::noCopy:
    case Outcome::noNewSet:
        expectSun(next, oldSun);
        EXPECT_EQ(slugs(next, "set-001"), Sets{"sun"});
        EXPECT_EQ(setIDs(next), Sets{"set-001"});
        break;
    case Outcome::replaced:
        expectSun(next, newSun);
        break;
    case Outcome::refitted:
        expectSun(next, refitSun);
        break;
    case Outcome::newIcon: {
        expectSun(next, oldSun);
        EXPECT_EQ(slugs(next, "set-001"), (Sets{"moon", "sun"}));
        fs::path moon = next.iconFolder("set-001", "moon");
        EXPECT_EQ(next.readIcon("set-001", "moon").icon.prompt, "m1");
        EXPECT_EQ(test::readFile(moon / "icon.png"), "moon image");
        EXPECT_EQ(test::readFile(moon / "raw.png"), "moon raw");
        EXPECT_EQ(test::readFile(moon / "original.png"), "moon original");
        break;
    }
    case Outcome::copied: {
        expectSun(next, oldSun);
        EXPECT_EQ(slugs(next, "set-001"), (Sets{"sun", "sun-copy"}));
        fs::path copy = next.iconFolder("set-001", "sun-copy");
        EXPECT_EQ(next.readIcon("set-001", "sun-copy").icon.title, "Sun copy");
        EXPECT_EQ(test::readFile(copy / "icon.png"), "image v1");
        break;
    }
    case Outcome::iconGone:
        EXPECT_EQ(slugs(next, "set-001"), Sets{});
        EXPECT_FALSE(fs::exists(next.iconFolder("set-001", "sun")));
        break;
    case Outcome::newSet:
        EXPECT_EQ(setIDs(next), (Sets{"set-002", "set-001"}));
        EXPECT_EQ(next.readSet("set-002").title, "Second");
        // The recovered set keeps its number: with set-001 and set-002 in place, the next one must
        // be set-003.
        EXPECT_EQ(next.createSet("Third").id, "set-003");
        break;
    case Outcome::setGone:
        EXPECT_EQ(setIDs(next), Sets{});
        // No set is left, yet numbering goes on from the deleted set-001 instead of starting over.
        EXPECT_EQ(next.createSet("Again").id, "set-002");
        break;
    }
    // Runs after the switch because createSet adds a set, which would upset the comparison of
    // setIDs there. One check serves kills both before and after the number was noted, so set-002
    // and set-003 are both accepted.
    if (c.outcome == Outcome::noNewSet) {
        // The number was handed out or not; it is never handed out twice.
        std::string id = next.createSet("Third").id;
        EXPECT_TRUE(id == "set-002" || id == "set-003") << id;
    }

    // A change that did not happen never took the caller's files.
    if (c.outcome == Outcome::old || c.outcome == Outcome::noNewIcon) {
        // A file's bytes may be expected here and in the trash at once: after add-replace dies at
        // place.raw.png, "raw v2" must be at the caller's path and also in the trash.
        for (const auto& [path, bytes] : given) {
            EXPECT_EQ(test::readFile(path), bytes) << path;
        }
    }

    std::multiset<std::string> trash = trashContents(dir.path() / "data" / "Trash");
    for (const auto& bytes : c.trashed) {
        EXPECT_EQ(trash.count(bytes), 1u) << bytes;
    }
    // Together with the counts above this means exactly the listed contents, once each. An empty
    // list demands an empty trash, so neither a completed replacement nor a deletion may leave the
    // old files there.
    EXPECT_EQ(trash.size(), c.trashed.size());
}

// Rows follow the order of each operation's steps, and the outcome flips at one point: add-new at
// stage.recordWritten, both changes of "sun" at commit.made, duplicate and create-set at their
// rename. Deletions already count as done at movedAside. Before the flip the trashed list grows
// with each file placed, as with add-new: the original, then the raw file, then the image.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, StoreKillTest,
    ::testing::Values(
        Case{"add-new", "stage.made", Outcome::noNewIcon, {}},
        Case{"add-new", "place.original.png", Outcome::noNewIcon, {"moon original"}},
        Case{"add-new", "place.raw.png", Outcome::noNewIcon, {"moon original", "moon raw"}},
        Case{"add-new", "place.icon.png", Outcome::noNewIcon, {"moon original", "moon raw", "moon image"}},
        Case{"add-new", "atomicFile.created", Outcome::noNewIcon, {"moon original", "moon raw", "moon image"}},
        Case{"add-new", "atomicFile.written", Outcome::noNewIcon, {"moon original", "moon raw", "moon image"}},
        Case{"add-new", "stage.recordWritten", Outcome::newIcon, {}},
        Case{"add-new", "stage.flushed", Outcome::newIcon, {}},
        Case{"add-new", "addIcon.renamed", Outcome::newIcon, {}},
        Case{"add-replace", "stage.made", Outcome::old, {}},
        Case{"add-replace", "place.raw.png", Outcome::old, {"raw v2"}},
        Case{"add-replace", "place.icon.png", Outcome::old, {"raw v2", "image v2"}},
        Case{"add-replace", "stage.recordWritten", Outcome::old, {"raw v2", "image v2"}},
        Case{"add-replace", "stage.flushed", Outcome::old, {"raw v2", "image v2"}},
        Case{"add-replace", "commit.made", Outcome::replaced, {}},
        Case{"add-replace", "commit.removed", Outcome::replaced, {}},
        Case{"add-replace", "commit.raw.png", Outcome::replaced, {}},
        Case{"add-replace", "commit.icon.png", Outcome::replaced, {}},
        Case{"add-replace", "commit.icon.json", Outcome::replaced, {}},
        Case{"add-replace", "commit.finished", Outcome::replaced, {}},
        Case{"replace-image", "place.raw.png", Outcome::old, {"raw v3"}},
        Case{"replace-image", "place.icon.png", Outcome::old, {"raw v3", "image v3"}},
        Case{"replace-image", "stage.flushed", Outcome::old, {"raw v3", "image v3"}},
        Case{"replace-image", "commit.made", Outcome::refitted, {}},
        Case{"replace-image", "commit.raw.png", Outcome::refitted, {}},
        Case{"replace-image", "commit.icon.png", Outcome::refitted, {}},
        Case{"duplicate", "duplicateIcon.copied", Outcome::noCopy, {}},
        Case{"duplicate", "atomicFile.created", Outcome::noCopy, {}},
        Case{"duplicate", "duplicateIcon.recordWritten", Outcome::noCopy, {}},
        Case{"duplicate", "duplicateIcon.renamed", Outcome::copied, {}},
        Case{"delete-icon", "deleteIcon.movedAside", Outcome::iconGone, {}},
        Case{"delete-icon", "remove.entry", Outcome::iconGone, {}},
        Case{"delete-icon", "remove.entry#3", Outcome::iconGone, {}},
        Case{"create-set", "atomicFile.created", Outcome::noNewSet, {}},
        Case{"create-set", "createSet.numberNoted", Outcome::noNewSet, {}},
        Case{"create-set", "createSet.folderMade", Outcome::noNewSet, {}},
        Case{"create-set", "atomicFile.written#2", Outcome::noNewSet, {}},
        Case{"create-set", "createSet.recordWritten", Outcome::noNewSet, {}},
        Case{"create-set", "createSet.renamed", Outcome::newSet, {}},
        Case{"delete-set", "deleteSet.movedAside", Outcome::setGone, {}},
        Case{"delete-set", "remove.entry#2", Outcome::setGone, {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test names may hold just letters, digits and underscores and must be unique. For example
        // "add-new" at "stage.made" becomes add_new_stage_made, and "remove.entry#3" stays
        // distinct from "remove.entry" by its trailing _3.
        std::string name = std::string(info.param.operation) + "_" + info.param.step;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can have.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// A writer stages a change of "sun" and is killed once it is on the disk; this process, whose store
// has made its check already (its first write did), deletes the icon meanwhile; the next check
// must not bring the icon back from the change it finds staged: the icon stays deleted and the
// change's images go to the trash.
struct StagedChange {
    const char* operation;
    // The whole expected contents of the trash, so the deleted icon's own files must not turn up
    // there.
    std::vector<std::string> staged;
};

void PrintTo(const StagedChange& c, std::ostream* out) { *out << c.operation; }

class DeletedIconTest : public StoreKillFixture, public ::testing::WithParamInterface<StagedChange> {};

TEST_P(DeletedIconTest, AChangeStagedBeforeTheDeleteNeverBringsTheIconBack) {
    const StagedChange& c = GetParam();
    // Comes before the kill so that the store's check is behind it when deleteIcon runs. A check
    // made after the kill would meet the staged change while the icon still exists, which is a
    // different situation from the one tested here.
    store.setFavorite("set-001", "sun", true);
    int status = runKiller(arguments(c.operation, "stage.flushed"));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    store.deleteIcon("set-001", "sun");
    EXPECT_FALSE(fs::exists(store.iconFolder("set-001", "sun")));

    ProjectStore next(dir.path(), 5.0);
    RecoveryReport report = next.recover();
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    // Recovery must not report the staged change as finished: a change of an icon that is gone is
    // dropped, not carried out.
    EXPECT_TRUE(report.completed.empty()) << report.completed.front();
    EXPECT_EQ(hiddenLeftOvers(next.setsDir()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(next.iconFolder("set-001", "sun")));
    EXPECT_EQ(slugs(next, "set-001"), std::vector<std::string>{});
    EXPECT_THROW(next.readIcon("set-001", "sun"), StoreError);
    EXPECT_TRUE(next.recover().empty());

    std::multiset<std::string> trash = trashContents(dir.path() / "data" / "Trash");
    // Compared as multisets, so the order in which the trash is walked does not matter but
    // missing, extra and repeated files do.
    EXPECT_EQ(trash, std::multiset<std::string>(c.staged.begin(), c.staged.end()));
    // The change never happened: the caller's files are where they were.
    for (const auto& [path, bytes] : given) {
        EXPECT_EQ(test::readFile(path), bytes) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(StagedThenDeleted, DeletedIconTest,
                         ::testing::Values(StagedChange{"add-replace", {"raw v2", "image v2"}},
                                           StagedChange{"replace-image", {"raw v3", "image v3"}}),
                         [](const ::testing::TestParamInfo<StagedChange>& info) {
                             std::string name = info.param.operation;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A writer is killed in the middle of a change while the set's index knows the icons as they
// were; a count made before any store check agrees with what the listing then holds.
struct KilledCount {
    const char* operation;
    const char* step;
};

void PrintTo(const KilledCount& c, std::ostream* out) { *out << c.operation << " killed at " << c.step; }

class KilledWriterCountTest : public StoreKillFixture, public ::testing::WithParamInterface<KilledCount> {};

TEST_P(KilledWriterCountTest, TheCountAgreesWithTheListing) {
    const KilledCount& c = GetParam();
    // Counted until the index holds "sun": its record's stamp lasts once the clock has moved on.
    const fs::path index = store.stateRoot() / IconIndex::folderName / "set-001";
    // The loop ends when the index file decodes and holds "sun", or when the count is wrong, as
    // ASSERT_EQ returns from the test. Killing the writer earlier would leave no index entry for
    // the later counts to disagree with.
    for (;;) {
        ASSERT_EQ(store.countIcons({"set-001"})["set-001"], (IconCounts{1, 0}));
        auto kept = fs::exists(index) ? IconIndex::decoded(test::readFile(index)) : std::nullopt;
        if (kept && kept->find("sun")) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int status = runKiller(arguments(c.operation, c.step));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the helper never reached " << c.step << " (status " << status << ")";

    // The listing first: whatever it finishes, the count then sees too.
    ProjectStore lister(dir.path(), 5.0);
    IconCounts listed;
    // The expected count is built from the listing instead of being written in the table, so a row
    // needs no number and the test holds whether the killed change was finished or dropped.
    for (const auto& snapshot : lister.readIcons("set-001")) {
        (snapshot.icon.archived ? listed.archived : listed.live) += 1;
    }
    // A separate object from the lister, so the count comes from the disk and not from anything
    // the lister holds in memory.
    ProjectStore counter(dir.path(), 5.0);
    EXPECT_EQ(counter.countIcons({"set-001"})["set-001"], listed);
    EXPECT_EQ(counter.countIcons({"set-001"})["set-001"], listed) << "counted again through the index";
}

// Each pair also appears in the EveryStep table, which states the outcome it must have. The
// duplicate rows lie on both sides of the rename, so one leaves no copy and the other leaves one
// to be counted.
INSTANTIATE_TEST_SUITE_P(EveryKind, KilledWriterCountTest,
                         ::testing::Values(KilledCount{"add-new", "stage.recordWritten"},
                                           KilledCount{"add-new", "addIcon.renamed"},
                                           KilledCount{"add-replace", "commit.icon.json"},
                                           KilledCount{"duplicate", "duplicateIcon.recordWritten"},
                                           KilledCount{"duplicate", "duplicateIcon.renamed"},
                                           KilledCount{"delete-icon", "deleteIcon.movedAside"},
                                           KilledCount{"delete-icon", "remove.entry"}),
                         [](const ::testing::TestParamInfo<KilledCount>& info) {
                             std::string name = std::string(info.param.operation) + "_" + info.param.step;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
