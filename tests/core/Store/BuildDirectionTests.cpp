/*
 * Checks which folder names count as build directions, how they are ordered, and how the store
 * maps an icon's directions to folders. The pure name rules come first, then listings of real
 * folders. The store tests share a fixture with one icon, sun in set-001, and mostly turn on one
 * rule: an older build folder stands for main until something exists at builds/main.
 */
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

TEST(BuildDirectionTest, NameRule) {
    struct Case {
        std::string name;
        bool valid;
    };
    // A name has 1 to 32 characters from lowercase letters, digits and hyphens, and a hyphen may
    // stand anywhere. The last case is an accented letter in two UTF-8 bytes, neither of which is
    // allowed.
    const Case cases[] = {
        {"", false},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"-", true},
        {"day-2-", true},
        {"Main", false},
        {"day_1", false},
        {"x.y", false},
        {"a b", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildDirection::isValid(c.name), c.valid) << c.name;
    }
}

TEST(BuildDirectionTest, MainFirstThenByteOrder) {
    // Bytes are compared, not numbers: day-10 comes before day-2 because 1 sorts before 2.
    EXPECT_EQ(BuildDirection::ordered({"night", "main", "day-2", "day-10"}),
              (std::vector<std::string>{"main", "day-10", "day-2", "night"}));
    // The hyphen sorts before digits and digits before letters, yet main still leads.
    EXPECT_EQ(BuildDirection::ordered({"b", "-a", "0", "main"}), (std::vector<std::string>{"main", "-a", "0", "b"}));
}

TEST(BuildDirectionTest, NamesKeepOnlyValidFolders) {
    test::TempDir dir;
    fs::path builds = dir / "builds";
    for (const char* name : {"main", "alt", "Zed", "x.y", "a_b", ".hidden"}) {
        fs::create_directories(builds / name);
    }
    fs::create_directories(builds / std::string(33, 'q'));
    // The name notes is valid, so only its being a plain file keeps it out.
    test::writeFile(builds / "notes", "x");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", builds / "linked");
    fs::create_directory_symlink(dir / "missing", builds / "dangling");
    // A link is no direction, whatever it points at.
    EXPECT_EQ(BuildDirection::names(builds), (std::vector<std::string>{"main", "alt"}));
    // A missing folder and a plain file in its place both give an empty list instead of an error.
    EXPECT_TRUE(BuildDirection::names(dir / "none").empty());
    EXPECT_TRUE(BuildDirection::names(builds / "notes").empty());
}

class BuildFoldersTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay below dir, since members are built in order of declaration and the store needs the
    // folder's path.
    ProjectStore store{dir.path()};
    fs::path icon() const { return store.iconFolder("set-001", "sun"); }
    // Flattens the store's directions into pairs, so that name, folder and order are compared in
    // one step.
    std::vector<std::pair<std::string, fs::path>> directions() const {
        std::vector<std::pair<std::string, fs::path>> list;
        for (const auto& direction : store.buildDirections("set-001", "sun")) {
            list.emplace_back(direction.name, direction.folder);
        }
        return list;
    }
};

TEST_F(BuildFoldersTest, PathsOfAnIcon) {
    fs::path state = dir.path() / ".korvanta";
    EXPECT_EQ(store.buildsFolder("set-001", "sun"), state / "sets/set-001/sun/builds");
    EXPECT_EQ(store.legacyBuildFolder("set-001", "sun"), state / "sets/set-001/sun/build");
    EXPECT_EQ(store.buildFolder("set-001", "sun", "dusk"), state / "sets/set-001/sun/builds/dusk");
}

TEST_F(BuildFoldersTest, NoBuildsNoDirections) {
    fs::create_directories(icon());
    EXPECT_TRUE(directions().empty());
    EXPECT_FALSE(store.hasBuild("set-001", "sun"));
    // With nothing on disk the answer is the path under builds, so callers get a usable path and
    // not proof that it exists.
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "main"), icon() / "builds/main");
}

TEST_F(BuildFoldersTest, LegacyFolderStandsForMain) {
    fs::create_directories(icon() / "build");
    EXPECT_EQ(directions(), (std::vector<std::pair<std::string, fs::path>>{{"main", icon() / "build"}}));
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "main"), icon() / "build");
    // The plain path never turns to the legacy folder; only the lookup of an existing build does.
    EXPECT_EQ(store.buildFolder("set-001", "sun", "main"), icon() / "builds/main");
    // Another direction never looks at the legacy folder.
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "alt"), icon() / "builds/alt");

    fs::create_directories(icon() / "builds/alt");
    EXPECT_EQ(directions(), (std::vector<std::pair<std::string, fs::path>>{{"main", icon() / "build"},
                                                                          {"alt", icon() / "builds/alt"}}));
    // Once builds/main exists, the legacy folder drops out of the list although it is still on
    // disk.
    fs::create_directories(icon() / "builds/main");
    EXPECT_EQ(directions(), (std::vector<std::pair<std::string, fs::path>>{{"main", icon() / "builds/main"},
                                                                          {"alt", icon() / "builds/alt"}}));
}

TEST_F(BuildFoldersTest, AnythingAtBuildsMainWinsOverTheLegacyFolder) {
    fs::create_directories(icon() / "builds");
    // Even a plain file counts as something at builds/main, so the legacy folder made below cannot
    // take its place.
    test::writeFile(icon() / "builds/main", "not a folder");
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "main"), icon() / "builds/main");
    fs::create_directories(icon() / "build");
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "main"), icon() / "builds/main");
    EXPECT_EQ(directions(), (std::vector<std::pair<std::string, fs::path>>{{"main", icon() / "builds/main"}}));
}

TEST_F(BuildFoldersTest, LegacyPlainFileIsNotABuild) {
    fs::create_directories(icon());
    // Only a folder can stand in for main, so a file named build changes nothing.
    test::writeFile(icon() / "build", "x");
    EXPECT_TRUE(directions().empty());
    EXPECT_EQ(store.existingBuildFolder("set-001", "sun", "main"), icon() / "builds/main");
}

TEST_F(BuildFoldersTest, HasBuildNeedsABuildRecord) {
    fs::create_directories(icon() / "builds/alt");
    // A direction folder with a run.json is not yet a build; build.json is what counts, in the
    // legacy folder or in a direction.
    test::writeFile(icon() / "builds/alt/run.json", "{}");
    EXPECT_FALSE(store.hasBuild("set-001", "sun"));
    fs::create_directories(icon() / "build");
    test::writeFile(icon() / "build/build.json", "{}");
    EXPECT_TRUE(store.hasBuild("set-001", "sun"));
    // Takes the legacy record away, so the next answer can only come from builds/alt.
    fs::remove(icon() / "build/build.json");
    test::writeFile(icon() / "builds/alt/build.json", "{}");
    EXPECT_TRUE(store.hasBuild("set-001", "sun"));
}
