#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/Trash.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

class TrashTest : public ::testing::Test {
protected:
    Environment environment() const { return {{"XDG_DATA_HOME", (dir.path() / "data").string()}, {"HOME", "/nonexistent"}}; }
    fs::path trash() const { return dir.path() / "data" / "Trash"; }

    test::TempDir dir;
};

TEST(TrashText, PathsArePercentEncoded) {
    struct Row {
        const char* path;
        const char* encoded;
    };
    for (const Row& row : {Row{"/home/a/icon.png", "/home/a/icon.png"},
                           Row{"/home/a b/Ünï.png", "/home/a%20b/%C3%9Cn%C3%AF.png"},
                           Row{"/x/100%/a#b?c", "/x/100%25/a%23b%3Fc"},
                           Row{"rel/-._~", "rel/-._~"},
                           Row{"/line\nbreak", "/line%0Abreak"}}) {
        EXPECT_EQ(Trash::encodePath(row.path), row.encoded) << row.path;
    }
    EXPECT_EQ(Trash::infoText("/a b", "2026-12-14T10:11:12"),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2026-12-14T10:11:12\n");
}

TEST(TrashText, TheDeletionDateIsLocalTime) {
    test::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(Trash::deletionDate(1'700'000'000), "2023-11-14T22:13:20");
    test::ScopedEnv berlin("TZ", "Europe/Berlin");
    ::tzset();
    EXPECT_EQ(Trash::deletionDate(1'700'000'000), "2023-11-14T23:13:20");
}

TEST(TrashText, TheHomeTrashFollowsXDGDataHome) {
    EXPECT_EQ(Trash::homeTrash({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}), fs::path("/data/Trash"));
    EXPECT_EQ(Trash::homeTrash({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}),
              fs::path("/home/u/.local/share/Trash"));
    EXPECT_EQ(Trash::homeTrash({{"HOME", "/home/u"}}), fs::path("/home/u/.local/share/Trash"));
}

TEST_F(TrashTest, FilesAndFoldersMoveWithTheirInfoAndNamesNeverCollide) {
    fs::path first = dir / "a" / "icon.png";
    fs::path second = dir / "b" / "icon.png";
    fs::path folder = dir / "c" / "sun";
    test::writeFile(first, "first");
    test::writeFile(second, "second");
    test::writeFile(folder / "raw.png", "raw");

    Trash::Moved one = Trash::move(first, environment());
    Trash::Moved two = Trash::move(second, environment());
    Trash::Moved three = Trash::move(folder, environment());

    EXPECT_EQ(one.item, trash() / "files" / "icon.png");
    EXPECT_EQ(two.item, trash() / "files" / "icon.2.png");
    EXPECT_EQ(three.item, trash() / "files" / "sun");
    EXPECT_EQ(test::readFile(one.item), "first");
    EXPECT_EQ(test::readFile(two.item), "second");
    EXPECT_EQ(test::readFile(three.item / "raw.png"), "raw");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(two.info, trash() / "info" / "icon.2.png.trashinfo");
    std::string info = test::readFile(two.info);
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + Trash::encodePath(second.string()) + "\nDeletionDate=", 0), 0u);
    struct stat mode {};
    ASSERT_EQ(::stat(trash().c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, ALinkIsMovedAsTheLink) {
    test::writeFile(dir / "target.png", "target");
    fs::create_symlink(dir / "target.png", dir / "link.png");
    Trash::Moved moved = Trash::move(dir / "link.png", environment());
    EXPECT_TRUE(fs::is_symlink(moved.item));
    EXPECT_EQ(test::readFile(dir / "target.png"), "target");
}

TEST_F(TrashTest, AFailedMoveIsReportedAndTheItemStays) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        fs::path item;
    };
    fs::path image = dir / "keep" / "icon.png";
    test::writeFile(image, "keep");
    std::vector<Row> rows{
        {"a missing item", [] {}, dir / "missing.png"},
        {"a file where the trash folder goes", [&] { test::writeFile(trash(), "file"); }, image},
        {"a file where files/ goes",
         [&] {
             fs::remove(trash());
             fs::create_directories(trash());
             test::writeFile(trash() / "files", "file");
         },
         image},
    };
    for (const auto& row : rows) {
        row.arrange();
        EXPECT_THROW(Trash::move(row.item, environment()), StoreError) << row.what;
        EXPECT_EQ(test::readFile(image), "keep") << row.what;
    }
    EXPECT_FALSE(fs::exists(trash() / "info") && !fs::is_empty(trash() / "info"));
}

TEST_F(TrashTest, AVolumeTrashIsTheSharedStickyFolderOrThePrivateOne) {
    uid_t uid = ::getuid();
    std::string own = ".Trash-" + std::to_string(uid);
    // No shared folder: the private one is made, mode 0700.
    fs::path top = dir / "volume";
    fs::create_directories(top);
    EXPECT_EQ(Trash::volumeTrash(top, uid), top / own);
    struct stat info {};
    ASSERT_EQ(::lstat((top / own).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A shared .Trash without the sticky bit is not used.
    fs::path plain = dir / "plain";
    fs::create_directories(plain / ".Trash");
    EXPECT_EQ(Trash::volumeTrash(plain, uid), plain / own);

    // A sticky shared .Trash gets a folder of this user.
    fs::path shared = dir / "shared";
    fs::create_directories(shared / ".Trash");
    ::chmod((shared / ".Trash").c_str(), 01777);
    EXPECT_EQ(Trash::volumeTrash(shared, uid), shared / ".Trash" / std::to_string(uid));

    // A link planted in the private trash's place is refused, not followed.
    fs::path planted = dir / "planted";
    fs::create_directories(planted);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", planted / own);
    EXPECT_THROW(Trash::volumeTrash(planted, uid), StoreError);
}

TEST_F(TrashTest, AnItemOnAnotherVolumeGoesToThatVolumesTrash) {
    // /dev/shm is a tmpfs on most systems; the test needs a second volume to mean anything.
    fs::path other = "/dev/shm";
    struct stat home {};
    struct stat shm {};
    if (::stat(dir.path().c_str(), &home) != 0 || ::stat(other.c_str(), &shm) != 0 || home.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second volume";
    }
    std::string pattern = (other / "korvanta-trash-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
    fs::path folder = buffer.data();
    fs::path item = folder / "icon.png";
    test::writeFile(item, "elsewhere");

    Trash::Moved moved = Trash::move(item, environment());
    fs::path volumeTrash = Trash::volumeTrash(other, ::getuid());
    EXPECT_EQ(moved.item.parent_path(), volumeTrash / "files");
    EXPECT_EQ(test::readFile(moved.item), "elsewhere");
    // The volume's trash records the path relative to the volume.
    std::string info = test::readFile(moved.info);
    EXPECT_NE(info.find("\nPath=" + folder.filename().string() + "/icon.png\n"), std::string::npos) << info;
    fs::remove(moved.item);
    fs::remove(moved.info);
    fs::remove_all(folder);
    EXPECT_FALSE(fs::exists(trash() / "files" / "icon.png"));
}

} // namespace
