// Build files and icon packages as outside input: endless files, FIFOs and names that climb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Build/IconPackage.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

// Sets up a store with one icon and an empty package in its main build. The build files themselves
// are missing, so that a test can put something hostile in their place.
class HostileBuildFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.create());
        ProjectStore::AddIconArguments arguments;
        arguments.set = "set-001";
        arguments.slug = "sun";
        arguments.title = "Sun";
        arguments.by = "claude-code";
        arguments.image = dir / "render.png";
        test::writeFile(arguments.image, "image");
        arguments.created = StateCoding::now();
        store.addIcon(arguments);
        build = store.buildFolder("set-001", "sun", "main");
        fs::create_directories(build / "out" / "Sun.icon");
    }

    test::TempDir dir;
    ProjectStore store{dir.path(), 1.0};
    fs::path build;
};

TEST_F(HostileBuildFilesTest, EndlessFilesInPlaceOfBuildFilesReadAsNothing) {
    // /dev/zero never ends, while /proc/self/pagemap is reported as a regular file of size 0 and
    // still yields a great deal of data. A check of type or size alone would therefore not stop a
    // reader; the amount read needs a bound as well.
    for (const char* target : {"/dev/zero", "/proc/self/pagemap"}) {
        for (const fs::path& file :
             {build / BuildRun::fileName, build / BuildRecord::fileName, build / "out" / "Sun.icon" / "icon.json"}) {
            // On the second pass this removes the link left by the first, not its target; creating
            // a link over an existing name would fail. On the first pass there is nothing to
            // remove, which is no error.
            fs::remove(file);
            fs::create_symlink(target, file);
        }
        EXPECT_EQ(store.readBuildRun("set-001", "sun", "main"), std::nullopt) << target;
        EXPECT_EQ(store.readBuildRecord("set-001", "sun", "main"), std::nullopt) << target;
        EXPECT_TRUE(store.readBuilds("set-001", "sun").empty()) << target;
        EXPECT_EQ(IconPackage::layers(build / "out" / "Sun.icon", build), std::nullopt) << target;
    }
}

TEST_F(HostileBuildFilesTest, FIFOsInPlaceOfBuildFilesDoNotBlockTheReaders) {
    // A plain open of a FIFO for reading waits until a writer appears. None ever does here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((build / BuildRecord::fileName).c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((build / BuildRun::fileName).c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((build / "out" / "Sun.icon" / "icon.json").c_str(), 0644), 0);
    EXPECT_TRUE(store.readBuilds("set-001", "sun").empty());
    EXPECT_EQ(IconPackage::layers(build / "out" / "Sun.icon", build), std::nullopt);
}

TEST(HostilePackage, AssetAndLayerNamesNeverLeaveThePackage) {
    test::TempDir dir;
    fs::path image = dir / "a.png";
    test::writeFile(image, "png");
    // The depth matters for the climbing asset: "../../../x.png" leads to out/x.png when taken
    // from the Assets folder, and to x.png in the temporary folder when taken from the package.
    // Both places are checked below.
    fs::path package = dir / "out" / "deep" / "Sun.icon";
    struct Row {
        const char* what;
        std::map<std::string, fs::path> assets;
        std::vector<IconPackage::Layer> layers;
    };
    std::vector<Row> rows{
        {"a climbing asset", {{"../../../x.png", image}}, {}},
        {"an absolute asset", {{(dir / "abs.png").string(), image}}, {}},
        {"a hidden asset", {{".x.png", image}}, {}},
        {"an empty asset", {{"", image}}, {}},
        {"a climbing layer", {{"a.png", image}}, {{"../a", false, false, std::nullopt}}},
        {"a layer with a slash", {{"a.png", image}}, {{"sub/a", false, false, std::nullopt}}},
    };
    for (const auto& row : rows) {
        try {
            IconPackage::write(package, row.layers, row.assets, "ground-mono.png");
            ADD_FAILURE() << row.what << " was written";
        } catch (const StoreError& error) {
            // The kind separates a refused name from a copy that failed, which would be reported
            // as io.
            EXPECT_EQ(error.kind(), StoreError::Kind::invalidArgument) << row.what;
        }
        EXPECT_FALSE(fs::exists(dir / "x.png")) << row.what;
        EXPECT_FALSE(fs::exists(dir / "out" / "x.png")) << row.what;
        EXPECT_FALSE(fs::exists(dir / "abs.png")) << row.what;
        // A refused write must not leave a package behind, not even an empty one.
        EXPECT_FALSE(fs::exists(package)) << row.what;
    }
}

} // namespace
