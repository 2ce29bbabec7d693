#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Build/ICTool.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// Writes an executable shell script, replacing an earlier one at the same path. The permissions
// have to be set explicitly, since a script without the execute bit could not be started.
void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Relative to an app's Contents folder. xcode-select prints the Developer folder inside Contents,
// so the lookup has to go up one level before adding this path.
const std::string toolPath = "Applications/Icon Composer.app/Contents/Executables/ictool";

TEST(ICToolTests, LocatesTheToolInOrder) {
    test::TempDir dir;
    const Environment environment{{"PATH", "/usr/bin:/bin"}};
    const fs::path selected = dir / "Beta.app/Contents";
    const fs::path standard = dir / "Xcode.app/Contents";
    script(selected / toolPath, "exit 0\n");
    script(standard / toolPath, "exit 0\n");
    script(dir / "bin/korvanta-ictool", "exit 0\n");

    ICTool::Places places;
    places.xcodeSelect = dir / "xcode-select";
    places.defaultContents = standard;
    places.standInFolder = dir / "bin";

    struct Case {
        const char* why;
        // The body of the fake xcode-select for this case, so its output and exit status can both
        // be chosen.
        std::string xcodeSelect;
        std::vector<fs::path> notExecutable;
        std::optional<fs::path> expected;
    };
    // The first row prints Beta.app/Contents/Developer/ with a slash at the end and still has to
    // lead to the tool under Beta.app/Contents. In the failing row a usable path is printed, but
    // exit status 2 makes it count for nothing.
    const Case cases[] = {
        {"the selected developer folder wins", "echo '" + (selected / "Developer").string() + "/'\n", {},
         selected / toolPath},
        {"the same as the default", "echo " + (standard / "Developer").string() + "\n", {}, standard / toolPath},
        {"silent xcode-select", "exit 0\n", {}, standard / toolPath},
        {"failing xcode-select", "echo " + (selected / "Developer").string() + "; exit 2\n", {}, standard / toolPath},
        {"selected tool not executable", "echo " + (selected / "Developer").string() + "\n", {selected / toolPath},
         standard / toolPath},
        {"no Xcode: our own renderer", "exit 1\n", {standard / toolPath}, dir / "bin/korvanta-ictool"},
        {"nothing at all", "exit 1\n", {standard / toolPath, dir / "bin/korvanta-ictool"}, std::nullopt},
    };
    for (const Case& c : cases) {
        script(places.xcodeSelect, c.xcodeSelect);
        for (const fs::path& path : c.notExecutable) {
            // The file stays in place and only loses its execute bit, so a lookup that merely
            // tested for existence would pick it wrongly.
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(ICTool::locate(environment, places), c.expected) << c.why;
        // The cases share these files, so the bits have to be restored before the next one.
        for (const fs::path& path : c.notExecutable) {
            fs::permissions(path, fs::perms::owner_all);
        }
    }
    // A program that cannot be started counts like one that fails: the default location is used.
    places.xcodeSelect = dir / "no-such-program";
    EXPECT_EQ(ICTool::locate(environment, places), standard / toolPath);
}

TEST(ICToolTests, RendersSixAppearancesInOrderAndStopsAtARefusal) {
    test::TempDir dir;
    const fs::path package = dir / "my icons/Sun, dusk.icon";
    fs::create_directories(package);
    const fs::path calls = dir / "calls.txt";
    // Writes the file it is asked for and notes its arguments; refuses one rendition, or writes
    // nothing for one, when told to.
    const fs::path tool = dir / "ictool";
    // The package path has to arrive as one argument despite its space and comma, or the script
    // exits with 9. The log leaves out $1 and $4, the package and the output file, and $8 is the
    // rendition. Arguments from the tenth on need braces, because the shell reads $10 as $1
    // followed by 0.
    script(tool, "[ \"$1\" = \"" + package.string() + "\" ] || exit 9\n"
                 "echo \"$2 $3 $5 $6 $7 $8 $9 ${10} ${11} ${12} ${13} ${14}\" >> '" + calls.string() + "'\n"
                 "[ \"$8\" = \"$KORVANTA_TEST_REFUSE\" ] && { echo 'no such rendition'; echo 'bad' >&2; exit 1; }\n"
                 "[ \"$8\" = \"$KORVANTA_TEST_EMPTY\" ] && exit 0\n"
                 "printf png > \"$4\"\n");
    test::writeFile(dir / "out/Other.png", "other");

    ICTool::render(package, dir / "out", tool);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        files.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. Other.png has to be among the names, as
    // rendering does not clear the output folder.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"ClearDark.png", "ClearLight.png", "Dark.png", "Default.png", "Other.png",
                                               "TintedDark.png", "TintedLight.png"}));
    const std::string expectedCalls =
        "--export-image --output-file --platform macOS --rendition Default --width 512 --height 512 --scale 2\n"
        "--export-image --output-file --platform macOS --rendition Dark --width 512 --height 512 --scale 2\n"
        "--export-image --output-file --platform macOS --rendition ClearLight --width 512 --height 512 --scale 2\n"
        "--export-image --output-file --platform macOS --rendition ClearDark --width 512 --height 512 --scale 2\n"
        "--export-image --output-file --platform macOS --rendition TintedLight --width 512 --height 512 --scale 2\n"
        "--export-image --output-file --platform macOS --rendition TintedDark --width 512 --height 512 --scale 2\n";
    // The log is appended to call by call, so it proves the order of the appearances, which the
    // sorted file names cannot show.
    EXPECT_EQ(test::readFile(calls), expectedCalls);

    struct Case {
        const char* variable;
        const char* message;
    };
    // A refusal reports what the tool printed, standard output before standard error. A tool that
    // exits with 0 but writes no file is a failure too.
    const Case cases[] = {
        {"KORVANTA_TEST_REFUSE", "ictool refused Sun, dusk.icon (ClearLight): no such rendition\nbad\n"},
        {"KORVANTA_TEST_EMPTY", "ictool refused Sun, dusk.icon (ClearLight): wrote no image"},
    };
    for (const Case& c : cases) {
        // Starts from an empty place, so the images found below come from this pass.
        fs::remove_all(dir / "fresh");
        test::ScopedEnv refuse(c.variable, "ClearLight");
        try {
            ICTool::render(package, dir / "fresh", tool);
            ADD_FAILURE() << "rendered every appearance";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::io);
            EXPECT_EQ(error.message(), c.message);
        }
        // ClearLight is third in the order: the two images before it stay, and ClearDark, the
        // fourth, is never rendered.
        EXPECT_TRUE(fs::exists(dir / "fresh/Default.png"));
        EXPECT_TRUE(fs::exists(dir / "fresh/Dark.png"));
        EXPECT_FALSE(fs::exists(dir / "fresh/ClearDark.png"));
    }
    EXPECT_THROW(ICTool::render(package, dir / "fresh", dir / "missing-tool"), std::exception);
}

} // namespace
} // namespace korvanta
