/*
 * Checks where BuildLayout puts an icon's build: the package name, the folders of each direction
 * and the files inside them. A layout is either root, with a single build straight in the icon's
 * folder, or store, with one folder per direction under builds. The path methods only compose
 * paths and answer before the folders exist, while directions reads the disk, so the tests that
 * call it create folders in a TempDir first. The last test covers layouts as keys of hashed
 * containers.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "TestSupport.hpp"
#include "core/Build/BuildLayout.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

// Cleaning goes in a fixed order: outer white space, leading dots, then white space again. ". .x"
// loses its first dot, then the space, and keeps the second dot, giving ".x". A name with nothing
// left becomes "build".
TEST(BuildLayoutTest, PackageNames) {
    struct Case {
        std::string name;
        std::string package;
    };
    const Case cases[] = {
        {"", "build"},
        {"...", "build"},
        {" .hidden", "hidden"},
        {"a/b:c", "a-b-c"},
        {". .x", ".x"},
        {"\n Sun \t", "Sun"},
        {".\t\xe2\x80\x83Sun", "Sun"}, // tab and an em space are trimmed after the dots go
        {"Sun\n", "Sun"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildLayout::packageName(c.name), c.package) << c.name;
    }
    // The direction is appended after a comma, except for main, which leaves the bare name. The
    // fallback "build" takes the suffix too.
    EXPECT_EQ(BuildLayout::packageName("Sun/Moon", "dusk"), "Sun-Moon, dusk");
    EXPECT_EQ(BuildLayout::packageName("Sun/Moon", "main"), "Sun-Moon");
    EXPECT_EQ(BuildLayout::packageName("", "dusk"), "build, dusk");
}

TEST(BuildLayoutTest, RootLayoutHasNoDirections) {
    test::TempDir dir;
    fs::create_directories(dir / "cat/builds/dusk");
    BuildLayout layout = BuildLayout::rootLayout(dir.path());
    EXPECT_EQ(layout.kind, BuildLayout::Kind::root);
    EXPECT_EQ(layout.package, "build");
    EXPECT_EQ(layout.direction, "main");
    // The dusk folder made above is on disk, yet a root layout lists none.
    EXPECT_TRUE(layout.directions("cat").empty());
    EXPECT_EQ(layout.folder("cat", "dusk"), dir / "cat");
    EXPECT_EQ(layout.pick("cat"), dir / "cat/src/render.png");
    EXPECT_EQ(layout.packageURL("cat"), dir / "cat/out/build.icon");
    EXPECT_EQ(layout.file("cat", "plan/x.json"), dir / "cat/plan/x.json");
}

TEST(BuildLayoutTest, StoreLayoutPlacesADirection) {
    test::TempDir dir;
    ProjectStore store(dir.path());
    fs::path sets = dir.path() / ".korvanta/sets";
    BuildLayout layout = BuildLayout::store(store, "dusk").named("Sun");
    EXPECT_EQ(layout.kind, BuildLayout::Kind::store);
    EXPECT_EQ(layout.root, sets);
    EXPECT_EQ(layout.package, "Sun, dusk");
    EXPECT_EQ(layout.packageURL("set-001/sun"), sets / "set-001/sun/builds/dusk/out/Sun, dusk.icon");
    // The pick belongs to the icon, so its path has no direction in it, unlike the package's.
    EXPECT_EQ(layout.pick("set-001/sun"), sets / "set-001/sun/icon.png");
    EXPECT_EQ(layout.folder("set-001/sun", "main"), sets / "set-001/sun/builds/main");

    fs::create_directories(sets / "set-001/sun/builds/night");
    fs::create_directories(sets / "set-001/sun/builds/main");
    fs::create_directories(sets / "set-001/sun/build");
    // Only folders under builds count, so the sibling named build is left out, and so is dusk,
    // which the layout names but nobody created.
    EXPECT_EQ(layout.directions("set-001/sun"), (std::vector<std::string>{"main", "night"}));
}

TEST(BuildLayoutTest, EqualityAndHashTakeAllFields) {
    BuildLayout a{BuildLayout::Kind::store, "/p", "build", "main"};
    BuildLayout b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<BuildLayout>()(a), std::hash<BuildLayout>()(b));
    b.direction = "dusk";
    EXPECT_NE(a, b);
    // The second a must land on the first, which needs equal hashes as well as equality; b differs
    // by its direction alone and stays separate.
    std::unordered_set<BuildLayout> layouts{a, b, a};
    EXPECT_EQ(layouts.size(), 2u);
}
