// The state folder as outside input: links, FIFOs, devices and endless files planted inside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// Gives each test a project with the icon sun in set-001, and a second temporary folder outside
// it. The file keep.txt out there shows whether an operation followed a link: it must still read
// precious afterwards.
class HostileStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.create());
        add(store, "sun");
        // A folder outside the project that a planted link points at.
        test::writeFile(victim / "keep.txt", "precious");
    }

    // Adds an icon through the store's own call, so the records on disk are the ones the store
    // itself writes. The store is a parameter because one test also fills a second project.
    void add(ProjectStore& into, const std::string& slug) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = slug;
        arguments.title = "Icon";
        arguments.prompt = "p";
        arguments.by = "claude-code";
        // The counter gives every call a source image of its own, even when two stores add the
        // same slug.
        arguments.image = dir / "renders" / (slug + std::to_string(++counter));
        test::writeFile(arguments.image, "image");
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        arguments.created = StateCoding::now();
        into.addIcon(arguments);
    }

    // Lists a folder as a set, because directory iteration has no fixed order. Comparing the whole
    // set also reveals stray files.
    static std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder)) {
            result.insert(entry.path().filename().string());
        }
        return result;
    }

    test::TempDir dir;
    test::TempDir outside;
    // Initialised from outside, so it has to be declared after it; store depends on dir in the
    // same way.
    fs::path victim = outside / "projects";
    ProjectStore store{dir.path(), 1.0};
    int counter = 0;
};

// Each row plants a link, runs a delete on it and checks the file behind it. The rows cover a link
// at the icon, at the set above the icon, and at the set being deleted.
TEST_F(HostileStateTest, DeletingNeverReachesThroughALinkedFolder) {
    // victim is outside/projects; a set linked to outside makes it look like the icon "projects".
    struct Row {
        const char* what;
        fs::path linked;
        fs::path target;
        std::function<void()> act;
    };
    // In the second row set-009 leads to outside, so set-009/projects is the victim folder itself,
    // reached through a link one level up.
    std::vector<Row> rows{
        {"an icon folder", store.iconFolder("set-001", "projects"), victim,
         [&] { store.deleteIcon("set-001", "projects"); }},
        {"a set folder, deleting an icon", store.setDir("set-009"), outside.path(),
         [&] { store.deleteIcon("set-009", "projects"); }},
        {"a set folder, deleting the set", store.setDir("set-008"), victim, [&] { store.deleteSet("set-008"); }},
    };
    for (const auto& row : rows) {
        fs::create_directory_symlink(row.target, row.linked);
        try {
            row.act();
        } catch (const StoreError&) {
            // Refusing is fine; following is not.
        }
        EXPECT_EQ(test::readFile(victim / "keep.txt"), "precious") << row.what;
        std::error_code ignored;
        // Removes the link, not its target. The error code is ignored because the delete may
        // already have taken the link away.
        fs::remove(row.linked, ignored);
    }
    // The sets folder itself as a link to a look-alike outside: nothing there is removed.
    fs::create_directories(outside / "sets" / "set-001");
    // Inside the look-alike the icon is itself a link. A delete that went through the sets folder
    // would remove this link and leave keep.txt alone, so the link is checked as well.
    fs::create_directory_symlink(victim, outside / "sets" / "set-001" / "projects");
    // The real sets folder has to move aside before a link can take its name.
    fs::rename(store.setsDir(), dir / "real-sets");
    fs::create_directory_symlink(outside / "sets", store.setsDir());
    EXPECT_THROW(store.deleteIcon("set-001", "projects"), StoreError);
    EXPECT_THROW(store.deleteSet("set-001"), StoreError);
    EXPECT_TRUE(fs::is_symlink(outside / "sets" / "set-001" / "projects"));
    EXPECT_EQ(test::readFile(victim / "keep.txt"), "precious");
}

TEST_F(HostileStateTest, ALinkedIconIsRemovedAsTheLinkAndItsTargetStays) {
    fs::create_directory_symlink(victim, store.iconFolder("set-001", "projects"));
    store.deleteIcon("set-001", "projects");
    // symlink_status looks at the link itself. A plain exists would follow it, and so could not
    // tell a link left behind from the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(store.iconFolder("set-001", "projects"))));
    EXPECT_EQ(test::readFile(victim / "keep.txt"), "precious");
}

// Runs each writer on an icon folder that links into another project. All of them must throw, and
// the other project must keep its record, its image and its exact list of files.
TEST_F(HostileStateTest, NoWriterWritesThroughALinkedIconFolder) {
    // Another project, whose icon a link in this one points at.
    test::TempDir otherRoot;
    ProjectStore other(otherRoot.path(), 1.0);
    other.create();
    add(other, "moon");
    fs::path otherRecord = other.iconRecordURL("set-001", "moon");
    // Taken before the link is planted, so every row compares with the untouched record.
    const std::string before = test::readFile(otherRecord);
    fs::create_directory_symlink(other.iconFolder("set-001", "moon"), store.iconFolder("set-001", "moon"));

    fs::path image = dir / "renders" / "new";
    fs::path raw = dir / "renders" / "raw";
    struct Row {
        const char* what;
        std::function<void()> act;
    };
    std::vector<Row> rows{
        {"duplicate", [&] { store.duplicateIcon("set-001", "moon", StateCoding::now()); }},
        {"favourite", [&] { store.setFavorite("set-001", "moon", true); }},
        {"chat", [&] { store.setIconChat("set-001", "moon", "claude", std::string("s-1")); }},
        {"replace image",
         [&] {
             test::writeFile(image, "x");
             test::writeFile(raw, "y");
             auto stamp = store.readIcon("set-001", "moon").stamp;
             store.replaceImage("set-001", "moon", image, raw, ImageInfo{1, 1, true}, stamp);
         }},
        {"replace icon",
         [&] {
             ProjectStore::AddIconArguments arguments;
             arguments.set = "set-001";
             arguments.slug = "moon";
             arguments.title = "Hijacked";
             arguments.by = "claude-code";
             arguments.image = image;
             test::writeFile(image, "x");
             arguments.replace = true;
             store.addIcon(arguments);
         }},
    };
    for (const auto& row : rows) {
        EXPECT_THROW(row.act(), StoreError) << row.what;
        EXPECT_EQ(test::readFile(otherRecord), before) << row.what;
        // The exact names catch more than a changed record: a copied icon or a temporary file left
        // in the other project would show up here.
        EXPECT_EQ(names(other.setDir("set-001")), (std::set<std::string>{"moon", "set.json"})) << row.what;
        EXPECT_EQ(names(other.iconFolder("set-001", "moon")), (std::set<std::string>{"icon.json", "icon.png"}))
            << row.what;
    }
    EXPECT_EQ(test::readFile(other.iconImageURL("set-001", "moon")), "image");
    // A duplicate must not appear on this side of the link either.
    EXPECT_FALSE(fs::exists(store.iconFolder("set-001", "moon-copy")));
}

// Moves the whole state folder out of the project and leaves a link in its place. Every path below
// it still works, so only a check of the state folder itself can stop the writes.
TEST_F(HostileStateTest, AStateFolderThatIsALinkIsNotWrittenThrough) {
    fs::path state = store.stateRoot();
    fs::rename(state, victim / ".korvanta");
    fs::create_directory_symlink(victim / ".korvanta", state);
    const std::string before = test::readFile(victim / ".korvanta" / "sets" / "set-001" / "set.json");
    EXPECT_THROW(store.renameSet("set-001", "Hijacked"), StoreError);
    EXPECT_THROW(store.createSet("Planted"), StoreError);
    EXPECT_EQ(test::readFile(victim / ".korvanta" / "sets" / "set-001" / "set.json"), before);
    // The project already has set-001, so set-002 is where a new set would have shown up.
    EXPECT_FALSE(fs::exists(victim / ".korvanta" / "sets" / "set-002"));
}

// Replaces records with links to sources that cannot be read as a file of sensible size. A direct
// read must end in an io error that names the record, while the listing calls must come back
// empty.
TEST_F(HostileStateTest, EndlessAndSpecialFilesInPlaceOfRecordsAreClearErrors) {
    struct Row {
        const char* what;
        fs::path record;
        const char* target;
        std::function<void()> read;
    };
    // /dev/zero is a device that never ends. /proc/self/pagemap poses as a regular file of size 0
    // yet delivers a great deal of data, so neither the file type nor the reported size is enough
    // to bound a read.
    std::vector<Row> rows{
        {"project.json", store.projectURL(), "/dev/zero", [&] { store.readProject(); }},
        {"set.json", store.setURL("set-001"), "/dev/zero", [&] { store.readSet("set-001"); }},
        {"icon.json", store.iconRecordURL("set-001", "sun"), "/dev/zero", [&] { store.readIcon("set-001", "sun"); }},
        {"icon.json from proc", store.iconRecordURL("set-001", "sun"), "/proc/self/pagemap",
         [&] { store.readIcon("set-001", "sun"); }},
    };
    for (const auto& row : rows) {
        std::string saved = test::readFile(row.record);
        fs::remove(row.record);
        fs::create_symlink(row.target, row.record);
        try {
            row.read();
            // Reached only when the read returns; it records the failure and lets the other rows
            // run.
            ADD_FAILURE() << row.what << " read without an error";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::io) << row.what;
            EXPECT_NE(error.message().find("Cannot read " + row.record.string() + ": "), std::string::npos)
                << error.message();
        }
        // The link has to go first, or the saved text would be written into the device instead of
        // back into the record.
        fs::remove(row.record);
        test::writeFile(row.record, saved);
    }

    // The readers that promise never to throw answer nothing instead.
    fs::create_directories(store.jobsDir());
    for (const char* target : {"/dev/zero", "/proc/self/pagemap"}) {
        // On the first pass there is nothing to remove, which is no error; on the second this
        // clears the link of the first.
        fs::remove(store.jobsDir() / "r-1.json");
        fs::create_symlink(target, store.jobsDir() / "r-1.json");
        EXPECT_TRUE(store.readJobs().empty()) << target;
        EXPECT_TRUE(store.pruneDeadJobs().empty()) << target;
        fs::remove(store.setURL("set-001"));
        fs::create_symlink(target, store.setURL("set-001"));
        EXPECT_TRUE(store.readSets().empty()) << target;
    }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. A reader that
// opened it that way would hang the test instead of failing it.
TEST_F(HostileStateTest, AFIFOInPlaceOfARecordDoesNotBlockTheReaders) {
    fs::path record = store.iconRecordURL("set-001", "sun");
    fs::remove(record);
    ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0);
    fs::create_directories(store.jobsDir());
    ASSERT_EQ(::mkfifo((store.jobsDir() / "r-1.json").c_str(), 0644), 0);

    // The lists leave the unreadable record out, whereas reading it by name below has to say why.
    EXPECT_TRUE(store.readIcons("set-001").empty());
    EXPECT_TRUE(store.readJobs().empty());
    try {
        store.readIcon("set-001", "sun");
        ADD_FAILURE() << "a FIFO read as a record";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Cannot read " + record.string() + ": it is not a regular file");
    }
}

// The search climbs from the start folder to the nearest parent with a state folder. Links are
// passed over, and so are state folders of another account.
TEST(HostileLocate, OnlyAStateFolderOfThisUserIsAdopted) {
    test::TempDir dir;
    fs::path project = dir / "shared" / "project";
    fs::create_directories(project / "deep");
    // A link named .korvanta is not a state folder.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", project / ".korvanta");
    EXPECT_EQ(ProjectStore::locate(project / "deep"), std::nullopt);
    fs::remove(project / ".korvanta");
    fs::create_directories(project / ".korvanta");
    EXPECT_EQ(ProjectStore::locate(project / "deep"), project);
    // Changing an owner needs root, so the skip stands here, after the checks that run for
    // everyone.
    if (::getuid() != 0) {
        GTEST_SKIP() << "handing a folder to another account needs root";
    }
    // Another account's .korvanta in a shared parent folder.
    fs::create_directories(dir / "shared" / ".korvanta");
    ASSERT_EQ(::chown((dir / "shared" / ".korvanta").c_str(), 65534, 65534), 0);
    // With the project's own state folder gone, the climb goes on to shared, whose state folder
    // now belongs to someone else.
    fs::remove_all(project / ".korvanta");
    EXPECT_EQ(ProjectStore::locate(project / "deep"), std::nullopt);
}

} // namespace
