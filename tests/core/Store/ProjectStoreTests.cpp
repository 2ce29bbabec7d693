/*
 * Checks how ProjectStore finds, creates, reads, numbers and deletes the sets and icons under a
 * project's .korvanta folder, along with the title numbering of SetTitle and the file stamps of
 * FileStamp. The store tests that touch the disk work in a temporary folder of their own, where
 * records are made through the store or written by hand when a broken, foreign or oddly named one
 * is needed. Failures are compared by their message text, so the wording of a StoreError is part
 * of what is fixed here. The lock tests set a second holder against the store's timeout and depend
 * on real time, so their waits and holds have to keep their proportions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LockHolder.hpp"
#include "PermissionBits.hpp"
#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetTitle.hpp"
#include "core/Base/StateCoding.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the body and turns a StoreError into its text. When nothing is thrown the marker "(no
// error)" comes back, so a comparison with an expected message fails readably. An exception of
// another type passes through and fails the test.
std::string errorMessage(auto&& body) {
    try {
        body();
    } catch (const StoreError& error) {
        return error.message();
    }
    return "(no error)";
}

// Writes a set's record past the store, so the folder name and the content may disagree or the
// content may be no JSON at all.
void writeSet(const fs::path& root, const std::string& id, const std::string& body) {
    test::writeFile(root / ".korvanta/sets" / id / "set.json", body);
}

// The id and title are pasted in without escaping, so they must not hold quotes or backslashes.
// The creation time is the same for each set made this way, which leaves only the id to order
// them.
std::string setJSON(const std::string& id, const std::string& title = "T") {
    return R"({"schema":1,"id":")" + id + R"(","title":")" + title + R"(","created":"2025-03-04T05:06:07Z"})";
}

} // namespace

TEST(ProjectStoreTest, InitStandardisesAndStripsTheStateFolder) {
    // The project folder and its state folder name the same project: a trailing .korvanta is
    // dropped from the root.
    EXPECT_EQ(ProjectStore("/a/proj/.korvanta").root(), "/a/proj");
    // Nothing here creates /a/proj, so the ".." has to be resolved from the text of the path and
    // not from the disk.
    EXPECT_EQ(ProjectStore("/a/proj/x/..").root(), "/a/proj");
    EXPECT_EQ(ProjectStore("/a/proj/x/..").stateRoot(), "/a/proj/.korvanta");
    // Only a whole path component counts as the state folder; a name that merely begins with
    // .korvanta stays in the root.
    EXPECT_EQ(ProjectStore("/a/proj/.korvanta-old").root(), "/a/proj/.korvanta-old");
    EXPECT_EQ(ProjectStore("/a/proj/").root(), "/a/proj");
}

TEST(ProjectStoreTest, LocateWalksUp) {
    test::TempDir dir;
    fs::create_directories(dir / "proj/.korvanta");
    fs::create_directories(dir / "proj/a/b");
    // A regular file of that name does not mark a project, so the walk goes on to the parents. The
    // last check therefore also needs the temporary folder to have no .korvanta folder anywhere
    // above it.
    test::writeFile(dir / "other/.korvanta", "not a folder");
    EXPECT_EQ(ProjectStore::locate(dir / "proj/a/b"), dir / "proj");
    EXPECT_EQ(ProjectStore::locate(dir / "proj/.korvanta"), dir / "proj");
    EXPECT_FALSE(ProjectStore::locate(dir / "other"));
}

TEST(ProjectStoreTest, CreateMakesTheProjectOnceAndAgainAfterSetsVanish) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    EXPECT_FALSE(ProjectStore::exists(dir.path()));
    EXPECT_TRUE(store.create());
    EXPECT_TRUE(ProjectStore::exists(dir.path()));
    auto sets = store.readSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].id, "set-001");
    EXPECT_EQ(sets[0].title, "Untitled set");
    auto project = store.readProject();
    EXPECT_EQ(project.schema, 1);
    // The creation time must equal itself cut to whole seconds, so a fraction of a second never
    // reaches the caller.
    EXPECT_EQ(project.created, StateCoding::wholeSeconds(project.created));
    EXPECT_FALSE(store.create());
    // With its only set gone the project still has its project.json, yet create() makes a new
    // default set and reports true again.
    store.deleteSet("set-001");
    EXPECT_TRUE(store.create());
    // A deleted set's number is never handed out again, not even to the default set.
    EXPECT_EQ(store.readSets().at(0).id, "set-002");
}

TEST(ProjectStoreTest, CreateRefusesANewerProjectAndKeepsABrokenOne) {
    test::TempDir dir;
    // Schema 2 is one above what this build reads, so create() has to stop before it adds
    // anything; the check for the sets folder below proves that it did.
    test::writeFile(dir / ".korvanta/project.json", R"({"schema":2,"created":"2025-03-04T05:06:07Z"})");
    ProjectStore store(dir.path());
    EXPECT_EQ(errorMessage([&] { store.create(); }),
              "This project was written by a newer korvanta (schema 2; this build reads 1). Update korvanta.");
    EXPECT_FALSE(fs::exists(dir / ".korvanta/sets"));

    test::TempDir broken;
    test::writeFile(broken / ".korvanta/project.json", "{broken");
    ProjectStore brokenStore(broken.path());
    // Unlike a newer project, an unreadable project.json does not stop the creation. The file is
    // left byte for byte as it was, so whatever the user could still recover from it is not
    // overwritten.
    EXPECT_TRUE(brokenStore.create());
    EXPECT_EQ(test::readFile(broken / ".korvanta/project.json"), "{broken");
}

// A folder the user may write to but not read (mode 0300): the state folder can be made there, the
// project in it cannot (the folder does not open), and the creation leaves nothing behind; a state
// folder that was there before stays.
TEST(ProjectStoreTest, ACreationThatFailsLeavesNoStateFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "closed");
    fs::create_directories(dir / "kept/.korvanta");
    ::chmod((dir / "closed").c_str(), 0300);
    ::chmod((dir / "kept").c_str(), 0300);
    // Declared outside the block because the decision to skip must wait: GTEST_SKIP returns from
    // the test at once, and the folders need their ordinary mode back before that.
    bool held = false;
    {
        test::PermissionBits bits;
        held = bits.held();
        if (held) {
            // Only the fact of a failure is checked here, as the text is not what this test is
            // about; what counts is the state of the two folders afterwards.
            EXPECT_NE(errorMessage([&] { ProjectStore(dir / "closed").create(); }), "(no error)");
            EXPECT_NE(errorMessage([&] { ProjectStore(dir / "kept").create(); }), "(no error)");
        }
    }
    ::chmod((dir / "closed").c_str(), 0755);
    ::chmod((dir / "kept").c_str(), 0755);
    if (!held) {
        GTEST_SKIP() << "permission bits do not hold here";
    }
    // The two folders differ in who made .korvanta: in "closed" the failed creation did and has to
    // take it away, in "kept" it was there before and must survive.
    EXPECT_FALSE(fs::exists(dir / "closed/.korvanta"));
    EXPECT_TRUE(fs::is_directory(dir / "kept/.korvanta"));
}

TEST(ProjectStoreTest, CreateSetNumbersAndTitles) {
    test::TempDir dir;
    // There is a sets folder but no project.json, and that is enough for createSet to work.
    fs::create_directories(dir / ".korvanta/sets");
    ProjectStore store(dir.path());
    EXPECT_EQ(store.createSet("  \n ").id, "set-001");
    EXPECT_EQ(store.readSet("set-001").title, "Untitled set");
    // These leave a gap from 3 to 9. The next number is the highest one plus one, so set-011
    // follows set-010 and the gap is not filled.
    for (const char* id : {"set-002", "set-010"}) {
        writeSet(dir.path(), id, setJSON(id));
    }
    auto made = store.createSet("  Logos ");
    EXPECT_EQ(made.id, "set-011");
    EXPECT_EQ(made.title, "Logos");
    store.deleteSet("set-011");
    // Here the number does come back, as set-010 is the highest folder left and this tree was
    // never given a project.json. In the project made by create() above, set-002 follows the
    // deleted set-001.
    EXPECT_EQ(store.createSet("x").id, "set-011");
}

// The new-set button's sets: "Untitled set", then numbered as a file manager numbers a new
// folder, after every set there (archived ones too, letter case ignored); a given title, or a
// call that does not ask, is kept as it is.
TEST(ProjectStoreTest, NewUntitledSetsAreNumbered) {
    test::TempDir dir;
    fs::create_directories(dir / ".korvanta/sets");
    ProjectStore store(dir.path());
    EXPECT_EQ(store.createSet(ProjectStore::defaultSetTitle, true).title, "Untitled set");
    EXPECT_EQ(store.createSet(ProjectStore::defaultSetTitle, true).title, "Untitled set 2");
    // This title is given without asking for numbering and is stored as typed. In capitals and
    // archived, it still occupies number 3, so the next untitled set becomes number 4.
    const std::string third = store.createSet("UNTITLED SET 3").id;
    store.setSetArchived(third, true);
    EXPECT_EQ(store.createSet(ProjectStore::defaultSetTitle, true).title, "Untitled set 4");
    EXPECT_EQ(store.createSet("  ", true).title, "Untitled set 5") << "a blank title is the default one";
    EXPECT_EQ(store.createSet("Logos", true).title, "Logos");
    EXPECT_EQ(store.createSet(ProjectStore::defaultSetTitle).title, "Untitled set") << "not asked: as given";
    // Seven calls made seven sets: five untitled ones numbered up to 5, "Logos", and the last
    // plain "Untitled set". Equal titles are allowed, since the id tells sets apart.
    EXPECT_EQ(store.readSets().size(), 7u);
}

TEST(SetTitle, NumberedTitles) {
    EXPECT_EQ(SetTitle::numbered("Untitled set", {}), "Untitled set");
    // Titles are compared trimmed and without regard to case, so " untitled set " takes the bare
    // title and 2 is the first number free.
    EXPECT_EQ(SetTitle::numbered("Untitled set", {"Weather", " untitled set "}), "Untitled set 2");
    // The first free number is used, not the highest plus one: 3 is taken but 2 is not, so the
    // answer is 2. Set ids are numbered the other way.
    EXPECT_EQ(SetTitle::numbered("Untitled set", {"Untitled set", "Untitled set 3"}), "Untitled set 2");
    struct Case {
        const char* title;
        bool numbered;
    };
    // A title counts as numbered when it is the base itself, or the base, one space and a number
    // from 2 up without leading zeros, in any letter case. The false cases each break one of these
    // conditions.
    for (const auto& c : std::vector<Case>{{"Untitled set", true},
                                           {"untitled SET 2", true},
                                           {"Untitled set 12", true},
                                           {"Untitled set 1", false},
                                           {"Untitled set 02", false},
                                           {"Untitled set two", false},
                                           {"Untitled set 2a", false},
                                           {"Untitled set  2", false},
                                           {"Untitled sets", false},
                                           {"Untitled", false}}) {
        EXPECT_EQ(SetTitle::isNumbered(c.title, "Untitled set"), c.numbered) << c.title;
    }
}

TEST(ProjectStoreTest, MessagesOfMissingThings) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    std::string noProject = "No project at " + dir.path().string() + ": run `korvanta init` first";
    EXPECT_EQ(errorMessage([&] { store.createSet("x"); }), noProject);
    EXPECT_EQ(errorMessage([&] { store.readSets(); }), noProject);
    // Neither the refused createSet nor the refused listing may leave a state folder behind, or
    // the next look would take this place for a project.
    EXPECT_FALSE(fs::exists(dir / ".korvanta"));
    EXPECT_EQ(errorMessage([&] { store.readProject(); }),
              "project.json not found at " + (dir / ".korvanta/project.json").string());
    // The check is on the text alone: "set-1" lacks the three digits of set-001, and set-001
    // passes although no such set exists here.
    EXPECT_EQ(errorMessage([&] { ProjectStore::validateSetID("set-1"); }),
              "\"set-1\" is not a set id (set-001, set-002, \u2026)");
    EXPECT_NO_THROW(ProjectStore::validateSetID("set-001"));
}

TEST(ProjectStoreTest, LockFileIsNotFollowedThroughALink) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    store.create();
    fs::remove(dir / ".korvanta/.lock");
    // The link points to a file that does not exist. Opening it for creation through the link
    // would make that file, so its absence at the end proves that the link was not followed.
    fs::create_symlink(dir / "elsewhere", dir / ".korvanta/.lock");
    std::string message = errorMessage([&] { store.createSet("x"); });
    // The error number and its text are those Linux gives for a link met where none may be
    // followed.
    EXPECT_EQ(message, "Cannot open " + (dir / ".korvanta/.lock").string() + " (Too many levels of symbolic links, errno 40)");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(ProjectStoreTest, AnotherProcessHoldingTheLockTimesOutThenSucceedsAfterRelease) {
    test::TempDir dir;
    {
        ProjectStore setup(dir.path());
        setup.create();
    }
    // The store waits half a second for the lock. The first holder below outlasts that wait, the
    // second lets go well within it.
    ProjectStore store(dir.path(), 0.5);
    {
        test::HeldLock held(dir / ".korvanta/.lock", 2000);
        auto start = Clock::now();
        EXPECT_EQ(errorMessage([&] { store.createSet("x"); }),
                  "Another process held " + (dir / ".korvanta/.lock").string() + " for over 0.5 s. Try again.");
        // The lower bound leaves 50 ms of slack under the half second. There is no upper bound,
        // since a loaded machine may take longer.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
    }
    {
        test::HeldLock held(dir / ".korvanta/.lock", 30);
        // The call that timed out used up no number, so this is the second set after the default
        // one.
        EXPECT_EQ(store.createSet("y").id, "set-002");
    }
    EXPECT_EQ(store.readSets().size(), 2u);
}

TEST(ProjectStoreTest, AWaitGivenUpGoesOnForTheNextOperationAndThenGivesTheLockBack) {
    test::TempDir dir;
    // Long enough that a loaded machine ends the holder well inside it.
    ProjectStore store(dir.path(), 1.5);
    store.create();
    const fs::path lock = dir / ".korvanta/.lock";
    const std::string timedOut = "Another process held " + lock.string() + " for over 1.5 s. Try again.";
    {
        test::LockHolder holder(lock);
        EXPECT_EQ(errorMessage([&] { store.createSet("x"); }), timedOut);
        // The next operation takes over the wait and has the lock as soon as the holder ends.
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.end();
        });
        // The id is carried out through a variable so that a failure keeps its message, which is
        // then printed beside the mismatch.
        std::string made;
        const std::string failure = errorMessage([&] { made = store.createSet("y").id; });
        // The thread is joined before its holder goes out of scope; a std::thread destroyed while
        // joinable ends the whole program.
        ender.join();
        EXPECT_EQ(made, "set-002") << failure;
    }
    {
        test::LockHolder holder(lock);
        // The same wait is given up once more, but this time the holder ends with no operation
        // following that could use the lock.
        EXPECT_EQ(errorMessage([&] { store.createSet("z"); }), timedOut);
        holder.end();
    }
    // Nobody wants the lock that wait got at last: it was given back, and others take it.
    int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    // A flock belongs to the open file description, so this separate descriptor competes with the
    // store's own even within one process.
    ASSERT_GE(fd, 0);
    bool taken = false;
    // The lock is given back at some moment after the holder ends, so it is tried every 5 ms for
    // up to 5 seconds instead of once.
    for (auto until = Clock::now() + std::chrono::seconds(5); !taken && Clock::now() < until;) {
        taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ::close(fd);
    EXPECT_TRUE(taken);
    // The default set and "y" are the two; the calls for "x" and "z" that timed out made nothing,
    // even later.
    EXPECT_EQ(store.readSets().size(), 2u);
}

TEST(ProjectStoreTest, NestedExclusiveHoldsTheFileLockOnceAndReleasesOnFailure) {
    test::TempDir dir;
    ProjectStore store(dir.path(), 0.2);
    store.create();
    ProjectStore other(dir.path(), 0.05);
    // The outer call already has the file lock, so the nested exclusive and the createSet inside
    // it must go through without waiting for themselves. The StoreError thrown afterwards has to
    // leave the outer call unchanged and release the lock, which the last line of the test checks
    // through the other store.
    EXPECT_THROW(store.exclusive([&] {
        store.exclusive([&] { store.createSet("inner"); });
        // A second store in the same process is refused through the file lock.
        EXPECT_EQ(errorMessage([&] { other.createSet("z"); }).rfind("Another process held", 0), 0u);
        throw StoreError::invalidArgument("boom");
    }),
                 StoreError);
    EXPECT_NO_THROW(other.createSet("after"));
}

TEST(ProjectStoreTest, ReadSetsIsNewestFirstAndTolerant) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    fs::create_directories(dir / ".korvanta/sets");
    EXPECT_TRUE(store.readSets().empty());
    // Written out of order on purpose, and with equal creation times, so the expected order can
    // only come from the numbers.
    for (const char* id : {"set-002", "set-010", "set-001"}) {
        writeSet(dir.path(), id, setJSON(id));
    }
    // From here on come folders the listing has to cope with: broken JSON, a newer schema, no
    // record at all, a name that is no set id, a hidden leftover of a deletion, and a record with
    // another set's id.
    writeSet(dir.path(), "set-003", "{broken");
    writeSet(dir.path(), "set-004", R"({"schema":5})");
    fs::create_directories(dir / ".korvanta/sets/set-005");
    writeSet(dir.path(), "notes", setJSON("notes"));
    writeSet(dir.path(), ".set-006.deleted-X", setJSON("set-006"));
    writeSet(dir.path(), "set-007", setJSON("set-999"));
    std::vector<std::string> ids;
    for (const auto& set : store.readSets()) {
        ids.push_back(set.id);
    }
    // The folder name decides the id: set-007 is listed under that name although its record says
    // set-999. The unreadable ones are left out without failing the whole listing.
    EXPECT_EQ(ids, (std::vector<std::string>{"set-010", "set-007", "set-002", "set-001"}));
    // The broken and empty sets still count for numbering.
    EXPECT_EQ(store.createSet("n").id, "set-011");
}

TEST(ProjectStoreTest, SetChangesAndDeletion) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    store.create();
    // The id is invalid as well, but the blank title is reported, so the title is checked first.
    EXPECT_EQ(errorMessage([&] { store.renameSet("bogus", " "); }), "A set needs a title");
    EXPECT_EQ(store.renameSet("set-001", " Logos ").title, "Logos");
    auto set = store.setChat("set-001", "claude", "s1");
    EXPECT_EQ(set.chat.at("claude"), "s1");
    set = store.setChat("set-001", "claude", "s2");
    set = store.setChat("set-001", "claude", "s1");
    // The history keeps each session once in the order of first use: s1, s2 and s1 again leave s1
    // and s2, while the current chat is s1.
    EXPECT_EQ(set.chatHistory.at("claude"), (std::vector<std::string>{"s1", "s2"}));
    // No value clears the current chat only; the history keeps both sessions.
    set = store.setChat("set-001", "claude", std::nullopt);
    EXPECT_EQ(set.chat.count("claude"), 0u);
    EXPECT_EQ(set.chatHistory.at("claude").size(), 2u);
    EXPECT_TRUE(store.setSetArchived("set-001", true).archived);
    EXPECT_EQ(store.readSet("set-001").title, "Logos");
    store.deleteSet("set-001");
    // Deleting and reading a missing set fail with different texts: only the reading names the
    // record's path.
    EXPECT_EQ(errorMessage([&] { store.deleteSet("set-001"); }), "Set set-001 not found");
    EXPECT_EQ(errorMessage([&] { store.readSet("set-001"); }),
              "Set set-001 not found at " + (dir / ".korvanta/sets/set-001/set.json").string());
}

// An archived set is deleted only as the user was asked about it: still archived and with the
// icon folders the question counted; a set restored or rendered into since stays whole.
TEST(ProjectStoreTest, AnArchivedSetIsDeletedOnlyAsItWasAskedAbout) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    store.create();
    fs::create_directories(store.setDir("set-001") / "sun");
    fs::create_directories(store.setDir("set-001") / "moon");
    fs::create_directories(store.setDir("set-001") / ".staged-rain");
    // The hidden staging folder is no icon, so two are counted out of three folders. For a missing
    // set the answer is no value, which differs from a set with zero icons.
    EXPECT_EQ(store.countIconFolders("set-001"), 2);
    EXPECT_EQ(store.countIconFolders("set-009"), std::nullopt);

    // The count is right, so the refusal comes from the set not being archived. The next refusal
    // is the reverse: archived, but with 2 icons where 1 was asked about.
    EXPECT_EQ(errorMessage([&] { store.deleteArchivedSet("set-001", 2); }), "Set set-001 is no longer archived; nothing was deleted");
    store.setSetArchived("set-001", true);
    // A render landed in it after the question counted its icons.
    EXPECT_EQ(errorMessage([&] { store.deleteArchivedSet("set-001", 1); }), "Set set-001 holds 2 icons now, not 1; nothing was deleted");
    EXPECT_TRUE(fs::exists(store.setDir("set-001") / "sun"));
    EXPECT_EQ(errorMessage([&] { store.deleteArchivedSet("set-009", 0); }),
              "Set set-009 not found at " + (dir / ".korvanta/sets/set-009/set.json").string());
    store.deleteArchivedSet("set-001", 2);
    EXPECT_FALSE(fs::exists(store.setDir("set-001")));
}

TEST(ProjectStoreTest, ReadIconsOldestFirstAndTolerant) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    store.create();
    // Writes a record by hand whose slug differs from the folder it lies in, so the test can tell
    // which of the two the store goes by.
    auto icon = [&](const std::string& slug, const std::string& created) {
        test::writeFile(store.iconRecordURL("set-001", slug),
                        R"({"slug":"stored-name","title":"T","created":")" + created +
                            R"(","image":{"width":1,"height":1,"alpha":false}})");
    };
    // "b" is written before "a" with the same creation time, so their order in the listing has to
    // come from the slug.
    icon("b", "2025-03-04T05:06:07Z");
    icon("a", "2025-03-04T05:06:07Z");
    icon("old", "2024-01-01T00:00:00Z");
    // A capital letter makes this folder name no valid slug, so it is skipped despite its complete
    // record.
    icon("Logo", "2024-01-01T00:00:00Z");
    fs::create_directories(store.iconFolder("set-001", "empty"));
    test::writeFile(store.iconRecordURL("set-001", "broken"), "{");
    test::writeFile(store.iconImageURL("set-001", "a"), "png");
    auto icons = store.readIcons("set-001");
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[0].id, "set-001/old");
    EXPECT_EQ(icons[1].id, "set-001/a");
    EXPECT_EQ(icons[2].id, "set-001/b");
    EXPECT_EQ(icons[1].icon.slug, "a");
    ASSERT_TRUE(icons[1].stamp);
    // Only "a" was given an image, the three bytes "png". An icon without an image is still
    // listed, just without a stamp.
    EXPECT_EQ(icons[1].stamp->size, 3u);
    EXPECT_FALSE(icons[2].stamp);
    auto one = store.readIcon("set-001", "a");
    EXPECT_EQ(one.imageURL.filename(), "icon.png");
    EXPECT_EQ(errorMessage([&] { store.readIcons("set-009"); }),
              "Set set-009 not found at " + store.setDir("set-009").string());
    EXPECT_EQ(errorMessage([&] { store.readIcons("set-1"); }), "\"set-1\" is not a set id (set-001, set-002, \u2026)");
    EXPECT_EQ(errorMessage([&] { store.readIcon("set-001", "missing"); }),
              "Icon set-001/missing not found at " + store.iconRecordURL("set-001", "missing").string());
}

TEST(FileStampTest, StampsOfFiles) {
    test::TempDir dir;
    EXPECT_FALSE(FileStamp::of(dir / "missing"));
    EXPECT_FALSE(FileStamp::of(dir.path()));
    // An empty file has a stamp of size 0, while a missing path or a folder has none; the two must
    // not be confused.
    test::writeFile(dir / "empty", "");
    ASSERT_TRUE(FileStamp::of(dir / "empty"));
    EXPECT_EQ(FileStamp::of(dir / "empty")->size, 0u);
    timespec times[2] = {{1700000000, 5}, {1700000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "empty").c_str(), times, 0), 0);
    // Seconds and nanoseconds are joined into one number: 1700000000 times 10^9, plus 5.
    EXPECT_EQ(FileStamp::of(dir / "empty")->mtimeNS, 1700000000000000005ULL);
    timespec before[2] = {{-10, 7}, {-10, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "empty").c_str(), before, 0), 0);
    // For a time before 1970 the seconds count as zero and the nanoseconds remain, so -10 s and 7
    // ns give 7.
    EXPECT_EQ(FileStamp::of(dir / "empty")->mtimeNS, 7u);
}
