#include "core/Base/CurrentProcess.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

TEST(CurrentProcessTests, ExecutableIsThisTestProgramWithLinksResolved) {
    auto exe = CurrentProcess::executableURL();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*exe));
    EXPECT_EQ(*exe, fs::canonical("/proc/self/exe"));
    EXPECT_EQ(exe->filename(), "korvanta_core_tests");
}

TEST(CurrentProcessTests, RealPathFollowsLinksAndRelativeParts) {
    test::TempDir dir;
    fs::create_directories(dir / "real/inner");
    test::writeFile(dir / "real/inner/file", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_symlink("link/inner/../inner/file", dir / "chain");
    auto expected = fs::canonical(dir / "real/inner/file");

    EXPECT_EQ(CurrentProcess::realPath(dir / "chain"), expected);
    EXPECT_EQ(CurrentProcess::realPath(dir / "link/./inner/file"), expected);

    auto previous = fs::current_path();
    fs::current_path(dir / "link");
    auto relative = CurrentProcess::realPath("inner/file");
    fs::current_path(previous);
    EXPECT_EQ(relative, expected);
}

TEST(CurrentProcessTests, RealPathOfMissingOrDanglingPathIsNothing) {
    test::TempDir dir;
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(CurrentProcess::realPath(dir / "missing"), std::nullopt);
    EXPECT_EQ(CurrentProcess::realPath(dir / "dangling"), std::nullopt);
    EXPECT_EQ(CurrentProcess::realPath(""), std::nullopt);
}

} // namespace
} // namespace korvanta
