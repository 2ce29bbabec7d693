#include "core/Base/CoreResources.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Base/CurrentProcess.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

fs::path testBinFolder() { return fs::canonical("/proc/self/exe").parent_path(); }

// Runs the resource probe helper and reads its "<what> <path>" lines.
std::map<std::string, std::string> lookups(const fs::path& program, const std::vector<std::string>& arguments) {
    auto output = Subprocess::run(program, arguments, currentEnvironment(), 60);
    EXPECT_EQ(output.status, 0) << output.stderr_;
    std::map<std::string, std::string> result;
    std::istringstream lines(output.stdout_);
    std::string key;
    std::string value;
    while (lines >> key >> value) {
        result[key] = value;
    }
    return result;
}

// An install tree: the real program in <root>/<programFolder>, reached through <root>/bin/korvanta.
fs::path installProbe(const fs::path& root, const fs::path& programFolder) {
    fs::create_directories(root / programFolder);
    fs::create_directories(root / "bin");
    fs::path program = root / programFolder / "korvanta";
    fs::copy_file(test::helperPath("resource_probe"), program);
    fs::create_symlink(fs::relative(program, root / "bin"), root / "bin" / "korvanta");
    return root / "bin" / "korvanta";
}

void addResource(const fs::path& bundle, const std::string& name, const std::string& text) {
    fs::create_directories((bundle / name).parent_path());
    test::writeFile(bundle / name, text);
}

TEST(CoreResourcesTests, CandidateFoldersInSearchOrder) {
    const fs::path bin = testBinFolder();
    EXPECT_EQ(CoreResources::folders(fs::path("/opt/korvanta/libexec/korvanta")),
              (std::vector<fs::path>{bin, "/opt/korvanta/Resources", "/opt/korvanta/libexec", bin.parent_path(), bin,
                                     "/opt/korvanta/share/korvanta"}));
    // Without an executable only the program's own places remain.
    EXPECT_EQ(CoreResources::folders(std::nullopt), (std::vector<fs::path>{bin, bin.parent_path(), bin}));

    // Links in the executable's path are followed before its folder is taken.
    test::TempDir dir;
    fs::create_directories(dir / "prefix/libexec");
    test::writeFile(dir / "prefix/libexec/tool", "");
    fs::create_directories(dir / "bin");
    fs::create_symlink(dir / "prefix/libexec/tool", dir / "bin/tool");
    const fs::path prefix = fs::canonical(dir / "prefix");
    auto folders = CoreResources::folders(dir / "bin/tool");
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_EQ(folders[1], prefix / "Resources");
    EXPECT_EQ(folders[2], prefix / "libexec");
    EXPECT_EQ(folders[5], prefix / "share/korvanta");
}

TEST(CoreResourcesTests, BuildTreeBundleBesideTheTestProgram) {
    const fs::path bundle = testBinFolder() / CoreResources::bundleName;
    EXPECT_EQ(CoreResources::bundleURL(), bundle);
    EXPECT_EQ(CoreResources::url("README", "txt"), bundle / "README.txt");
    EXPECT_EQ(CoreResources::url("README.txt"), bundle / "README.txt");
    EXPECT_EQ(CoreResources::url("README", ""), std::nullopt);
    EXPECT_EQ(CoreResources::url("NoSuchResource", "png"), std::nullopt);
    EXPECT_EQ(CoreResources::url(""), std::nullopt);
    // A name is looked up inside the bundle, never as a path of its own.
    EXPECT_EQ(CoreResources::url("/etc/hostname"), std::nullopt);
    EXPECT_EQ(CoreResources::url("/etc/hostname", "txt"), std::nullopt);
}

TEST(CoreResourcesTests, ToolStartedThroughALinkInBinFindsTheInstalledBundle) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path link = installProbe(root, "libexec/korvanta");
    const fs::path bundle = root / "libexec/share/korvanta" / CoreResources::bundleName;
    addResource(bundle, "TileMask.png", "mask");
    addResource(bundle, "Styles/glass.md", "glass");

    auto found = lookups(link, {"TileMask.png", "Styles", "Build.md"});
    EXPECT_EQ(found["bundle"], bundle.string());
    EXPECT_EQ(found["TileMask.png"], (bundle / "TileMask.png").string());
    EXPECT_EQ(found["Styles"], (bundle / "Styles").string());
    EXPECT_EQ(found["Build.md"], "-");

    // The same program outside the install tree finds nothing.
    fs::create_directories(root / "loose");
    fs::copy_file(test::helperPath("resource_probe"), root / "loose/korvanta");
    EXPECT_EQ(lookups(root / "loose/korvanta", {"TileMask.png"})["bundle"], "-");
}

TEST(CoreResourcesTests, ResourceOnlyInALaterBundleIsStillFound) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path link = installProbe(root, "app/MacOS");
    // Beside the executable (found first) and in the prefix's share folder (found last).
    const fs::path first = root / "app/MacOS" / CoreResources::bundleName;
    const fs::path last = root / "app/share/korvanta" / CoreResources::bundleName;
    addResource(first, "Build.md", "first");
    addResource(last, "Build.md", "last");
    addResource(last, "Design.md", "only here");

    auto found = lookups(link, {"Build.md", "Design.md", "Missing.md"});
    EXPECT_EQ(found["bundle"], first.string());
    EXPECT_EQ(found["Build.md"], (first / "Build.md").string());
    EXPECT_EQ(found["Design.md"], (last / "Design.md").string());
    EXPECT_EQ(found["Missing.md"], "-");
}

TEST(CoreResourcesTests, RunningToolWhoseFileWasReplacedStillFindsItsBundle) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path link = installProbe(root, "libexec");
    const fs::path bundle = root / "share/korvanta" / CoreResources::bundleName;
    addResource(bundle, "TileMask.png", "mask");
    // What an update leaves in place of the program: a link to a copy elsewhere, without bundle.
    fs::create_directories(root / "elsewhere/bin");
    fs::copy_file(test::helperPath("resource_probe"), root / "elsewhere/bin/korvanta");

    Subprocess::Output output;
    std::thread run([&] {
        output = Subprocess::run(link, {"--started", (root / "started").string(), "--go", (root / "go").string(),
                                        "TileMask.png"},
                                 currentEnvironment(), 60);
    });
    for (int i = 0; i < 2000 && !fs::exists(root / "started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(root / "libexec/korvanta");
    fs::create_symlink(root / "elsewhere/bin/korvanta", root / "libexec/korvanta");
    test::writeFile(root / "go", "");
    run.join();

    EXPECT_EQ(output.status, 0) << output.stderr_;
    EXPECT_EQ(output.stdout_, "bundle " + bundle.string() + "\nTileMask.png " + (bundle / "TileMask.png").string() +
                                  "\n");
}

} // namespace
} // namespace korvanta
