// One read of a folder for the folder chooser, over real folders: what it lists and in which
// order, names kept as the file system's bytes, where a request lands, New Folder, the words for
// what went wrong, and the changes between two listings.
#include "app/App/FolderListing.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PermissionBits.hpp"
#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using Goal = FolderListing::Goal;
using Entry = FolderListing::Entry;

// Checks FolderListing on real folders in a temporary directory and, for changes(), on lists made
// in memory. entries() lists one folder and reports a failure through its problem argument. read()
// settles where a request lands, makes a new folder if asked to, and returns the listing together
// with a notice or a problem. changes() compares two listings and gives the runs of rows to remove
// and insert. Most of the rules stand in tables of cases, whose names are printed when a check
// fails.
std::vector<std::string> namesOf(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

// Builds the same small tree anew for each test, so folders made or locked by one test don't reach
// another.
class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // v10 and v2 tell the two orders apart: by bytes v10 comes first, by number v2 does.
        for (const char* folder : {"gitproj/src", "empty", "v10", "v2", "cherry", ".hidden", ".config"}) {
            fs::create_directories(dir / folder);
        }
        test::writeFile(dir / "notes.txt", "a file, not a folder");
        test::writeFile(dir / ".profile", "a hidden file");
        fs::create_symlink(dir / "cherry", dir / "linked");
        fs::create_symlink(dir / "notes.txt", dir / "linkedFile");
        // A symbolic link can be made without its target, which gives an entry that exists by name
        // but leads nowhere.
        fs::create_symlink(dir / "nowhere", dir / "dangling");
    }

    // Fills in the request with dir/home as the home folder. SetUp() doesn't make that folder, so
    // a test that expects to land there has to.
    FolderListing::Result read(const fs::path& wanted, Goal goal, bool hidden = false,
                               std::optional<std::string> make = std::nullopt) const {
        return FolderListing::read({wanted, goal, hidden, std::move(make), dir / "home"});
    }

    test::TempDir dir;
};

TEST_F(FolderListingTest, ListsFoldersInTheUsersOrderWithHiddenOnesOnlyWhenAsked) {
    std::string problem;
    // As a file manager lists them: numbers by their value; a link to a folder is a folder; files,
    // links to files and dangling links are not.
    EXPECT_EQ(namesOf(FolderListing::entries(dir.path(), false, problem)),
              (std::vector<std::string>{"cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    // An empty problem is what tells a good read from a failed one, since both may give an empty
    // list.
    EXPECT_EQ(problem, "");
    const auto all = FolderListing::entries(dir.path(), true, problem);
    EXPECT_EQ(namesOf(all),
              (std::vector<std::string>{".config", ".hidden", "cherry", "empty", "gitproj", "linked", "v2", "v10"}));
    // In this tree the flag must match the leading dot on every row, not just decide which rows
    // are left out.
    for (const Entry& entry : all) {
        EXPECT_EQ(entry.hidden, entry.name.front() == '.') << entry.name;
    }
}

TEST_F(FolderListingTest, NamesAreTheFileSystemsBytesAndShowOnOneLine) {
    // The bytes FF and FE never occur in valid UTF-8. Each is shown as U+FFFD, which is EF BF BD,
    // so this name would read exactly like its twin although the two differ on disk.
    const std::string bad = "bad-\xff\xfe";
    const std::string twin = "bad-\xef\xbf\xbd\xef\xbf\xbd"; // the same name read as UTF-8
    fs::create_directories(dir / "names" / bad);
    fs::create_directories(dir / "names" / twin);
    fs::create_directories(dir / "names" / "two\nlines\x1b[31m");
    std::string problem;
    const auto entries = FolderListing::entries(dir / "names", false, problem);
    // Fixes the count before the loop, whose checks would pass unnoticed if a name were absent.
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> names = namesOf(entries);
    EXPECT_NE(std::find(names.begin(), names.end(), bad), names.end()) << "kept byte for byte";
    EXPECT_NE(std::find(names.begin(), names.end(), twin), names.end());
    for (const Entry& entry : entries) {
        if (entry.name == bad) {
            EXPECT_EQ(entry.shown, twin + " (invalid encoding)")
                << "shown with U+FFFD in place of each byte, told apart from its twin";
        }
        if (entry.name == twin) {
            EXPECT_EQ(entry.shown, twin);
        }
        if (entry.name.starts_with("two")) {
            // The line break turns into a space and the whole escape sequence goes, not only its
            // first byte.
            EXPECT_EQ(entry.shown, "two lines");
        }
    }
    // The two that read the same are still two rows, in one order every time.
    EXPECT_EQ(namesOf(FolderListing::entries(dir / "names", false, problem)), names);
}

TEST_F(FolderListingTest, WhereARequestLandsAndWhatItSays) {
    // When moved is false the request is turned down and folder is left out of the comparison;
    // only the notice tells the user why.
    struct Case {
        std::string name;
        fs::path wanted;
        Goal goal;
        bool moved;
        fs::path folder; // where it lands (when it moves)
        std::string notice;
    };
    const std::string there = (dir / "gitproj").string();
    // The goal decides what a missing folder leads to. For gitproj/gone, visit climbs to gitproj
    // and says so, while typed stays put with a message. For gitproj/gone/deeper, nearest climbs
    // past both missing levels to gitproj and says nothing. Dot-dot and a trailing slash are
    // resolved, but a link to a folder keeps its own path and isn't replaced by its target.
    for (const Case& c : std::vector<Case>{
             {"a folder", dir / "gitproj", Goal::visit, true, dir / "gitproj", ""},
             {"a trailing slash", fs::path(there + "/"), Goal::typed, true, dir / "gitproj", ""},
             {"dot-dot", dir / "gitproj/src/..", Goal::typed, true, dir / "gitproj", ""},
             {"opening on a folder that is gone: the one above, quietly", dir / "gitproj/gone/deeper", Goal::nearest,
              true, dir / "gitproj", ""},
             {"opening on a file: its folder", dir / "notes.txt", Goal::nearest, true, dir.path(), ""},
             {"going to a folder that is gone", dir / "gitproj/gone", Goal::visit, true, dir / "gitproj",
              "\"" + there + "/gone\" is gone; this is the nearest folder above it."},
             {"typing a path that names nothing", dir / "gitproj/gone", Goal::typed, false, {},
              "There is no folder at \"" + there + "/gone\"."},
             {"typing a path below a file", dir / "notes.txt/x", Goal::typed, false, {},
              "There is no folder at \"" + (dir / "notes.txt/x").string() + "\"."},
             {"typing a file's path", dir / "notes.txt", Goal::typed, false, {},
              "\"" + (dir / "notes.txt").string() + "\" is a file, not a folder."},
             {"typing a link to a folder", dir / "linked", Goal::typed, true, dir / "linked", ""},
             {"no path at all: home", fs::path(), Goal::nearest, true, dir / "home", ""},
         }) {
        // The last case lands here, so the folder has to exist; making it again on later rounds
        // does no harm.
        fs::create_directories(dir / "home");
        const auto result = read(c.wanted, c.goal);
        EXPECT_EQ(result.moved, c.moved) << c.name;
        if (c.moved) {
            EXPECT_EQ(result.folder, c.folder) << c.name;
        }
        EXPECT_EQ(result.notice, c.notice) << c.name;
        EXPECT_FALSE(result.cancelled) << c.name;
    }
}

TEST_F(FolderListingTest, AFolderItCannotReadSaysWhy) {
    std::string problem;
    EXPECT_TRUE(FolderListing::entries(dir / "missing", false, problem).empty());
    EXPECT_EQ(problem, "Couldn't read this folder: No such file or directory.");

    // The folder has content before it is closed, so an empty list can only come from the missing
    // permission. Its mode is put back at the end so that the folder can be cleared away.
    fs::create_directories(dir / "locked/inside");
    ::chmod((dir / "locked").c_str(), 0);
    {
        test::PermissionBits bits;
        // Mode bits don't stop a privileged user such as root, so the checks run only where the
        // bits take effect.
        if (bits.held()) {
            EXPECT_TRUE(FolderListing::entries(dir / "locked", false, problem).empty());
            EXPECT_EQ(problem, "You don't have permission to look inside this folder.");
            // Unlike a missing folder, a closed one isn't left for the folder above: the request
            // lands on it, and the reason is in problem, not in notice.
            const auto result = read(dir / "locked", Goal::visit);
            EXPECT_EQ(result.folder, dir / "locked") << "it is there, only closed";
            EXPECT_EQ(result.problem, "You don't have permission to look inside this folder.");
        }
    }
    ::chmod((dir / "locked").c_str(), 0755);
}

TEST_F(FolderListingTest, NewFolderMakesItOrSaysWhyNot) {
    const std::string kControl = "A folder's name can't contain control characters, such as a line break or a tab.";
    // made holds the name that was created and is empty when the name was refused; notice then
    // gives the reason.
    struct Case {
        std::string name;
        std::string folder; // the new folder's name
        std::optional<std::string> made;
        std::string notice;
    };
    // The cases run in order in one folder, so what one makes is there for the next. The null case
    // passes its length, 8, because a plain literal would end after "Sun". U+0085 is C2 85 and
    // U+00C5 is C3 85: they share the byte 85, so the name has to be judged by characters, not by
    // bytes. The long name has 256 bytes, one over the limit. "dangling" counts as taken although
    // its target doesn't exist.
    for (const Case& c : std::vector<Case>{
             {"a name", "Sunrise", "Sunrise", ""},
             {"a name with spaces and accents", "Été 2026", "Été 2026", ""},
             {"a hidden name", ".drafts", ".drafts", ""},
             {"taken by a folder", "cherry", std::nullopt, "There is already a folder named \"cherry\" here."},
             {"taken by a file", "notes.txt", std::nullopt, "There is already a file named \"notes.txt\" here."},
             {"taken by a dangling link", "dangling", std::nullopt, "There is already a file named \"dangling\" here."},
             {"empty", "", std::nullopt, "Give the new folder a name."},
             {"blank", "   ", std::nullopt, "Give the new folder a name."},
             {"a slash", "a/b", std::nullopt, "A folder's name can't contain \"/\"."},
             {"a line break", "Sun\nrise", std::nullopt, kControl},
             {"a trailing line break", "Sunrise\n", std::nullopt, kControl},
             {"a tab", "Sun\trise", std::nullopt, kControl},
             {"a carriage return", "Sunrise\r", std::nullopt, kControl},
             {"a null", std::string("Sun\0rise", 8), std::nullopt, kControl},
             {"an escape", "Sun\x1b[31mrise", std::nullopt, kControl},
             {"a delete", "Sun\x7frise", std::nullopt, kControl},
             {"a C1 control (U+0085)", "Sun\xc2\x85rise", std::nullopt, kControl},
             {"a letter that is no control (U+00C5)", "Sun\xc3\x85rise", "Sun\xc3\x85rise", ""},
             {"dot", ".", std::nullopt, "\".\" and \"..\" can't be a folder's name."},
             {"dot-dot", "..", std::nullopt, "\".\" and \"..\" can't be a folder's name."},
             {"too long", std::string(256, 'x'), std::nullopt,
              "That name is too long: a folder's name can have at most 255 bytes."},
         }) {
        // Hidden folders are asked for, or ".drafts" would be made but not found in the listing
        // below.
        const auto result = read(dir.path(), Goal::visit, true, c.folder);
        EXPECT_EQ(result.made, c.made) << c.name;
        EXPECT_EQ(result.notice, c.notice) << c.name;
        // A refused name changes nothing about where the request lands.
        EXPECT_EQ(result.folder, dir.path()) << c.name;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(dir / *c.made)) << c.name;
            const auto names = namesOf(result.entries);
            EXPECT_NE(std::find(names.begin(), names.end(), *c.made), names.end()) << c.name << ": listed";
        }
    }
    // Taken as a path, "a/b" would have left a folder "a" behind.
    EXPECT_FALSE(fs::exists(dir / "a")) << "nothing made for a refused name";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find_first_of("\n\r\t\x1b\x7f"), std::string::npos)
            << "nothing made for a name with a control character";
    }

    // In a folder that is gone meanwhile: nothing made, the folder above shown.
    fs::create_directories(dir / "vanishing");
    const fs::path vanishing = dir / "vanishing";
    fs::remove(vanishing);
    // The notice is about the lost folder, not about the new name, and "Sunset" isn't made in the
    // folder above instead.
    const auto gone = read(vanishing, Goal::visit, false, "Sunset");
    EXPECT_FALSE(gone.made);
    EXPECT_EQ(gone.folder, dir.path());
    EXPECT_EQ(gone.notice, "\"" + vanishing.string() + "\" is gone; this is the nearest folder above it.");

    // Mode 0555 still allows listing and entering but not writing, so making the folder fails
    // while the visit itself works.
    fs::create_directories(dir / "readonly");
    ::chmod((dir / "readonly").c_str(), 0555);
    {
        test::PermissionBits bits;
        if (bits.held()) {
            const auto refused = read(dir / "readonly", Goal::visit, false, "Sunset");
            EXPECT_FALSE(refused.made);
            EXPECT_EQ(refused.notice, "You don't have permission to make a folder here.");
        }
    }
    ::chmod((dir / "readonly").c_str(), 0755);
}

TEST_F(FolderListingTest, AReadThatIsNoLongerWantedStops) {
    // Enough folders that the read has plenty of work left when it asks whether to go on.
    for (int index = 0; index < 3000; ++index) {
        fs::create_directories(dir / "many" / ("f" + std::to_string(index)));
    }
    int asked = 0;
    // The callback answers true, meaning stop, the first time it is asked. The result must then be
    // marked cancelled and hold no rows, not a partial listing.
    const auto result = FolderListing::read({dir / "many", Goal::visit, false, std::nullopt, dir.path()}, [&] {
        ++asked;
        return true;
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.entries.empty());
    // Shows that the read did ask, and so ended because of the answer.
    EXPECT_GT(asked, 0);
}

TEST(FolderListingChanges, RunsOfRowsRemovedAndInserted) {
    // Uses one text as both name and shown, with the hidden flag off even for ".x", so the cases
    // differ only in names and order.
    auto rows = [](std::initializer_list<const char*> names) {
        std::vector<Entry> entries;
        for (const char* name : names) {
            entries.push_back({name, name, false});
        }
        return entries;
    };
    using Range = FolderListing::Range;
    struct Case {
        std::string name;
        std::vector<Entry> before;
        std::vector<Entry> after;
        std::vector<Range> removed;
        std::vector<Range> inserted;
    };
    // A range is a first row and a count. Removals are listed from the end to the front, so each
    // leaves the positions of the later ones valid; insertions run from front to end and use
    // positions in the new listing. For a, b, c, d to a, c, e: {3, 1} drops d, {1, 1} drops b, and
    // {2, 1} puts e after c.
    for (const Case& c : std::vector<Case>{
             {"nothing changed", rows({"a", "b"}), rows({"a", "b"}), {}, {}},
             {"one made", rows({"a", "c"}), rows({"a", "b", "c"}), {}, {{1, 1}}},
             {"hidden shown", rows({"a", "b"}), rows({".x", ".y", "a", ".z", "b"}), {}, {{0, 2}, {3, 1}}},
             {"hidden left out", rows({".x", ".y", "a", ".z", "b"}), rows({"a", "b"}), {{3, 1}, {0, 2}}, {}},
             {"some go, some come", rows({"a", "b", "c", "d"}), rows({"a", "c", "e"}), {{3, 1}, {1, 1}}, {{2, 1}}},
             {"from empty", rows({}), rows({"a", "b"}), {}, {{0, 2}}},
             {"to empty", rows({"a", "b"}), rows({}), {{0, 2}}, {}},
             // Shared rows in another order (the user's language changed): everything again.
             {"another order", rows({"a", "b", "c"}), rows({"b", "a", "c"}), {{0, 3}}, {{0, 3}}},
         }) {
        const auto changes = FolderListing::changes(c.before, c.after);
        EXPECT_EQ(changes.removed, c.removed) << c.name;
        EXPECT_EQ(changes.inserted, c.inserted) << c.name;
        // Carried out in order, they turn one listing into the other.
        std::vector<Entry> shown = c.before;
        // After this loop only the rows that both listings share are left, in an order that must
        // already suit the new one.
        for (const Range& range : changes.removed) {
            shown.erase(shown.begin() + range.first, shown.begin() + range.first + range.count);
        }
        for (const Range& range : changes.inserted) {
            // The same index serves for both lists: with everything before it already in place, a
            // row's position in shown equals its position in after.
            shown.insert(shown.begin() + range.first, c.after.begin() + range.first,
                         c.after.begin() + range.first + range.count);
        }
        EXPECT_EQ(shown, c.after) << c.name;
    }
}

} // namespace
} // namespace korvanta::app
