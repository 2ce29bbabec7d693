#include <gtest/gtest.h>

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
