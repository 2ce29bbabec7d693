#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/UserFolders.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

void expectPrivate(const fs::path& folder) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_uid, ::getuid()) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
}

TEST(ScratchFolder, TheUsualNameTakenBySomeoneElseGivesAFreshPrivateFolder) {
    std::string own = "korvanta-" + std::to_string(::getuid());
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    std::vector<Row> rows{
        {"a file", [](const fs::path& at) { test::writeFile(at, "planted"); }},
        {"a link to a folder",
         [](const fs::path& at) {
             fs::create_directories(at.parent_path() / "elsewhere");
             fs::create_directory_symlink(at.parent_path() / "elsewhere", at);
         }},
    };
    if (::getuid() == 0) {
        rows.push_back({"another account's folder", [](const fs::path& at) {
                            fs::create_directories(at);
                            ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                        }});
    }
    for (const auto& row : rows) {
        test::TempDir tmp;
        fs::path usual = tmp / own;
        row.plant(usual);
        Environment environment{{"TMPDIR", tmp.path().string()}};
        fs::path scratch = UserFolders::scratchFolder(environment);
        EXPECT_NE(scratch, usual) << row.what;
        EXPECT_EQ(scratch.parent_path(), tmp.path()) << row.what;
        EXPECT_EQ(scratch.filename().string().rfind(own + "-", 0), 0u) << row.what;
        expectPrivate(scratch);
    }
}

// In place of a taken name the process keeps one folder of its own, whichever thread asks and
// however often, makes another only when that one is gone, and removes it when asked to at its
// end (the exit handler's work; a run stopped by a signal asks itself) unless it was kept.
TEST(ScratchFolder, ATakenNameGivesTheProcessOneFolderOfItsOwnUntilItEnds) {
    test::TempDir tmp;
    const fs::path usual = tmp / ("korvanta-" + std::to_string(::getuid()));
    test::writeFile(usual, "planted");
    const Environment environment{{"TMPDIR", tmp.path().string()}};
    std::vector<fs::path> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&, index] {
            for (int round = 0; round < 20; ++round) {
                seen[index] = UserFolders::scratchFolder(environment);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const fs::path own = seen.front();
    for (const fs::path& folder : seen) {
        EXPECT_EQ(folder, own);
    }
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        folders += entry.path() != usual ? 1 : 0;
    }
    EXPECT_EQ(folders, 1u) << "one folder of its own";
    expectPrivate(own);

    // Removed by someone else: made again, still private. Another TMPDIR has its own.
    fs::remove_all(own);
    EXPECT_EQ(UserFolders::scratchFolder(environment), own);
    expectPrivate(own);
    test::TempDir elsewhere;
    test::writeFile(elsewhere.path() / usual.filename(), "planted");
    const fs::path other = UserFolders::scratchFolder({{"TMPDIR", elsewhere.path().string()}});
    EXPECT_EQ(other.parent_path(), elsewhere.path());

    // One kept for what is read after the process (a sheet) stays; the other goes, whatever it holds.
    test::writeFile(own / "context.md", "notes");
    test::writeFile(other / "sheet.png", "sheet");
    UserFolders::keepOwnScratch(other);
    UserFolders::keepOwnScratch(tmp.path());
    UserFolders::removeOwnScratch();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(test::readFile(other / "sheet.png"), "sheet");
    EXPECT_EQ(test::readFile(usual), "planted") << "what is not ours stays";
}

TEST(ScratchFolder, TheUsualNameIsUsedWhenItIsFreeOrOurs) {
    test::TempDir tmp;
    Environment environment{{"TMPDIR", tmp.path().string()}};
    fs::path usual = tmp / ("korvanta-" + std::to_string(::getuid()));
    EXPECT_EQ(UserFolders::scratchFolder(environment), usual);
    expectPrivate(usual);
    // Ours but too open: narrowed, and still used.
    ::chmod(usual.c_str(), 0755);
    EXPECT_EQ(UserFolders::scratchFolder(environment), usual);
    expectPrivate(usual);
}

} // namespace
