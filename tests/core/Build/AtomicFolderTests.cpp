#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "TestSupport.hpp"
#include "core/Build/AtomicFolder.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int refuseExchange(const char*, const char*) { return EOPNOTSUPP; }

} // namespace

TEST(AtomicFolderTest, ReplacesByExchangeOrByTwoRenames) {
    test::TempDir dir;
    test::writeFile(dir / "staged/new", "1");
    AtomicFolder::replace(dir / "target", dir / "staged");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(test::readFile(dir / "target/new"), "1");

    test::writeFile(dir / "staged/newer", "2");
    AtomicFolder::replace(dir / "target", dir / "staged");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(listing(dir / "target"), std::vector<std::string>{"newer"});

    auto saved = AtomicFolder::exchange;
    AtomicFolder::exchange = refuseExchange;
    test::writeFile(dir / "staged/newest", "3");
    AtomicFolder::replace(dir / "target", dir / "staged");
    AtomicFolder::exchange = saved;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"target"}) << "no aside folder is left";
    EXPECT_EQ(listing(dir / "target"), std::vector<std::string>{"newest"});
}

TEST(AtomicFolderTest, AMissingStagedFolderChangesNothing) {
    test::TempDir dir;
    test::writeFile(dir / "target/old", "0");
    try {
        AtomicFolder::replace(dir / "target", dir / "staged");
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Cannot swap " + (dir / "staged").string() + " to " + (dir / "target").string() +
                                       " (No such file or directory, errno 2)");
    }
    EXPECT_EQ(test::readFile(dir / "target/old"), "0");
    try {
        AtomicFolder::replace(dir / "absent", dir / "staged");
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Cannot move " + (dir / "staged").string() + " to " + (dir / "absent").string() +
                                       " (No such file or directory, errno 2)");
    }
}
