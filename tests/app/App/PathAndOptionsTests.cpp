/*
 * Checks how a launch settles what to open: a typed spelling becomes a project folder, the
 * argument list becomes options, and rejected arguments either end the launch or become a notice
 * for the window. The settings panes' raw names and sidebar order are checked here too. Apart from
 * the capture test, each test walks a local Case table with EXPECT checks, so a failing row is
 * named by its message and the rows after it still run. The home folder is handed in through an
 * Environment, which keeps ~ independent of the user running the tests.
 */
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/App/ProjectPath.hpp"
#include "app/App/SettingsPane.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Two answers are checked for each spelling: the folder it is reduced to, and whether that folder
// is the same project as dir/app. They part at the symlink, which keeps its own spelling as the
// folder and still counts as the same project.
TEST(ProjectPath, EverySpellingOfAFolderNamesOneProject) {
    test::TempDir dir;
    fs::path project = dir / "app";
    fs::create_directories(project / ".korvanta");
    fs::create_directories(dir / "other");
    fs::create_directory_symlink(project, dir / "link");
    // HOME is the temporary folder, so "~/app" has to come out as the very dir/app the plain rows
    // use.
    Environment environment{{"HOME", dir.path().string()}};
    struct Case {
        std::string spelling;
        fs::path folder;
        bool same;
    };
    // Paths are compared by their elements, not on disk, so "app/" is not equal to "app" and a
    // trailing slash left in place would fail its row. "other/../app" loses its dots and
    // "app/.korvanta/" its last folder, both ending as dir/app. "gone" was never created and still
    // comes back as a path.
    for (const auto& c : std::vector<Case>{
             {project.string(), project, true},
             {project.string() + "/", project, true},
             {project.string() + "//", project, true},
             {(project / ".korvanta").string(), project, true},
             {(project / ".korvanta").string() + "/", project, true},
             {(dir / "other/../app").string(), project, true},
             {(project / "./.").string(), project, true},
             {"~/app", project, true},
             {"~/app/.korvanta", project, true},
             {(dir / "link").string(), dir / "link", true},
             {(dir / "link/.korvanta").string(), dir / "link", true},
             {(dir / "other").string(), dir / "other", false},
             {(dir / "gone").string(), dir / "gone", false},
             {"~", dir.path(), false},
         }) {
        fs::path folder = ProjectPath::folder(c.spelling, environment);
        EXPECT_EQ(folder, c.folder) << c.spelling;
        // This takes the folder just computed, not the spelling, so it runs for the missing "gone"
        // as well and has to answer false there.
        EXPECT_EQ(ProjectPath::same(project, folder), c.same) << c.spelling;
    }
    // A relative spelling is taken against the current folder.
    EXPECT_EQ(ProjectPath::absolute("some/where", environment), fs::current_path() / "some/where");
    // The expected value is the canonical path and not project itself, because the temporary
    // folder may lie behind a link of its own. A path that does not exist has nothing to resolve
    // and comes back unchanged, as the next line checks.
    EXPECT_EQ(ProjectPath::real(dir / "link"), fs::canonical(project));
    EXPECT_EQ(ProjectPath::real(dir / "gone"), dir / "gone");
}

// What stands where a project folder was asked for, said as it is: never "the folder is gone".
TEST(ProjectPath, WhatStandsWhereAFolderWasAskedForIsSaid) {
    test::TempDir dir;
    fs::create_directories(dir / "folder");
    test::writeFile(dir / "file", "text");
    // The standard filesystem library cannot create a named pipe, hence the POSIX call.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(dir / "folder", dir / "to-folder");
    // The target is never created. The message must name the link that was asked for,
    // dir/to-nothing, and not dir/nowhere behind it.
    fs::create_symlink(dir / "nowhere", dir / "to-nothing");
    // Binding a Unix socket creates its entry in the file system, and closing the descriptor does
    // not remove it. No listen call is needed for the "sock" row to find a socket there.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "sock").string();
    // sun_path is a small fixed array and the copy below writes one byte more than the string's
    // size, for the closing null. The strict less-than keeps room for it: with 108 bytes, a path
    // of 107 characters just fits. A longer temporary path stops the test here.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    const std::string d = dir.path().string();
    struct Case {
        fs::path path;
        std::optional<std::string> said;
    };
    // No message means a folder is there, reached directly or through a link. "file/below" has a
    // plain file as its parent, which the system reports differently from a missing name, yet the
    // answer is the same "There is no folder" sentence.
    for (const Case& c : std::vector<Case>{
             {dir / "folder", std::nullopt},
             {dir / "to-folder", std::nullopt},
             {dir / "missing", "There is no folder at " + d + "/missing."},
             {dir / "to-nothing", "There is no folder at " + d + "/to-nothing."},
             {dir / "file/below", "There is no folder at " + d + "/file/below."},
             {dir / "file", d + "/file is a file, not a folder."},
             {dir / "pipe", d + "/pipe is a named pipe, not a folder."},
             {"/dev/null", "/dev/null is a device, not a folder."},
             {dir / "sock", d + "/sock is a socket, not a folder."},
         }) {
        EXPECT_EQ(ProjectPath::notAFolder(c.path), c.said) << c.path;
    }
}

// None of the folders named here is created: parsing only shapes the path and does not ask whether
// it exists.
TEST(LaunchOptions, ReadsItsOptionsByWholeArgumentAndAFolderAlone) {
    Environment environment{{"HOME", "/home/tester"}};
    // Relative folders are expected under the current folder, read at run time so that the rows
    // hold wherever the tests are started.
    fs::path here = fs::current_path();
    // The last three members have defaults, so a row that stops after background also claims that
    // nothing was rejected and that neither help nor version was asked for.
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<std::string> project;
        bool background;
        std::vector<std::string> rejected = {};
        bool help = false;
        bool version = false;
    };
    const std::string secondB = "Korvanta opens one folder at a time; \"/b\" is a second one.";
    // A known option after --project is not swallowed as its folder: in "--project --background
    // /a" the first is rejected, background is still set and /a becomes the project. "--sun" is no
    // known option, so there it is the folder. The first folder wins and later ones are rejected.
    // "--display" takes ":3" with it; otherwise ":3" would be the project and /a a second one. In
    // the control character row the whole escape sequence up to \x07 goes and the line break
    // becomes a space, leaving "--x y".
    for (const auto& c : std::vector<Case>{
             {"nothing", {"Korvanta"}, std::nullopt, false},
             {"project", {"Korvanta", "--project", "/work/app"}, "/work/app", false},
             {"trailing slash", {"Korvanta", "--project", "/work/app/"}, "/work/app", false},
             {"tilde", {"Korvanta", "--project", "~/apps/sun"}, "/home/tester/apps/sun", false},
             {"relative", {"Korvanta", "--project", "apps/sun"}, (here / "apps/sun").string(), false},
             {"a folder whose name starts with dashes", {"Korvanta", "--project", "--sun"}, (here / "--sun").string(),
              false},
             // A folder alone opens as --project's does.
             {"a folder alone", {"Korvanta", "/work/app/"}, "/work/app", false},
             {"a relative folder alone", {"Korvanta", "apps/sun"}, (here / "apps/sun").string(), false},
             {"a folder with tilde alone", {"Korvanta", "~"}, "/home/tester", false},
             {"a folder and background", {"Korvanta", "--background", "/a"}, "/a", true},
             {"after --, dashes are a folder", {"Korvanta", "--", "--sun"}, (here / "--sun").string(), false},
             {"after --, --help is a folder", {"Korvanta", "--", "--help"}, (here / "--help").string(), false},
             // A --project without its folder is left out and named, however the launch goes on.
             {"last argument", {"Korvanta", "--project"}, std::nullopt, false, {"--project needs a folder after it."}},
             {"background after project", {"Korvanta", "--project", "--background"}, std::nullopt, true,
              {"--project needs a folder; \"--background\" is an option."}},
             {"background after project, then a folder", {"Korvanta", "--project", "--background", "/a"}, "/a", true,
              {"--project needs a folder; \"--background\" is an option."}},
             {"project after project", {"Korvanta", "--project", "--project", "/a"}, "/a", false,
              {"--project needs a folder; \"--project\" is an option."}},
             {"help after project", {"Korvanta", "--project", "--help"}, std::nullopt, false,
              {"--project needs a folder; \"--help\" is an option."}, true},
             {"the mock agent", {"Korvanta", "--agent", "mock", "/a"}, "/a", false},
             {"Qt's own options and their values", {"Korvanta", "-platform", "offscreen", "--background"},
              std::nullopt, true},
             {"Qt's options with two dashes or a joined value",
              {"Korvanta", "--platform", "xcb", "-reverse", "-style=Basic", "--display", ":3", "/a"}, "/a", false},
             {"help", {"Korvanta", "--help"}, std::nullopt, false, {}, true},
             {"version, whatever else", {"Korvanta", "/a", "--version", "--bogus"}, "/a", false,
              {"Unknown option \"--bogus\"."}, false, true},
             // Everything it does not take is named, in the order given.
             {"an unknown option", {"Korvanta", "--bogus", "/a"}, "/a", false, {"Unknown option \"--bogus\"."}},
             {"equals form", {"Korvanta", "--project=/a"}, std::nullopt, false, {"Unknown option \"--project=/a\"."}},
             {"single dash", {"Korvanta", "-project", "/a", "-background"}, "/a", false,
              {"Unknown option \"-project\".", "Unknown option \"-background\"."}},
             {"a value for an option without one", {"Korvanta", "-reverse=yes"}, std::nullopt, false,
              {"Unknown option \"-reverse=yes\"."}},
             {"two folders", {"Korvanta", "/a", "/b"}, "/a", false, {secondB}},
             {"a folder, then --project", {"Korvanta", "/a", "--project", "/b"}, "/a", false, {secondB}},
             {"two --project", {"Korvanta", "--project", "/a", "--project", "/b"}, "/a", false, {secondB}},
             {"--project, then a folder", {"Korvanta", "--project", "/a", "b c"}, "/a", false,
              {"Korvanta opens one folder at a time; \"b c\" is a second one."}},
             {"another agent", {"Korvanta", "--agent", "codex", "/a"}, "/a", false,
              {"--agent takes only \"mock\"; \"codex\" is not one."}},
             {"an agent missing", {"Korvanta", "--agent", "--background"}, std::nullopt, true,
              {"--agent needs \"mock\" after it."}},
             {"every one of them", {"Korvanta", "--bogus", "/a", "extra", "--x"}, "/a", false,
              {"Unknown option \"--bogus\".", "Korvanta opens one folder at a time; \"extra\" is a second one.",
               "Unknown option \"--x\"."}},
             {"control characters are not echoed", {"Korvanta", "--\x1b]0;title\x07x\ny"}, std::nullopt, false,
              {"Unknown option \"--x y\"."}},
             {"program name is not an option", {"--background"}, std::nullopt, false},
         }) {
        LaunchOptions options = LaunchOptions::parse(c.arguments, environment);
        EXPECT_EQ(options.projectPath, c.project) << c.name;
        EXPECT_EQ(options.background, c.background) << c.name;
        // The whole list is compared, so the order and number of messages count as well as their
        // wording.
        EXPECT_EQ(options.rejected, c.rejected) << c.name;
        EXPECT_EQ(options.help, c.help) << c.name;
        EXPECT_EQ(options.version, c.version) << c.name;
        // No row's arguments turn this on; the next test sets it by hand.
        EXPECT_FALSE(options.terminal) << c.name;
    }
}

// A rejected argument ends a launch someone watches (a terminal, a script's background launch);
// a desktop launcher's goes on and its window names every argument it left out.
TEST(LaunchOptions, WhereWhatWasWrongIsSaid) {
    struct Case {
        std::string name;
        std::vector<std::string> rejected;
        bool terminal;
        bool background;
        bool ends;
        std::optional<std::string> notice;
    };
    const std::string unknown = "Unknown option \"--bogus\".";
    const std::string second = "Korvanta opens one folder at a time; \"extra\" is a second one.";
    const std::string lacking = "--project needs a folder after it.";
    // A launch ends when something was rejected and either terminal or background is set, and then
    // there is no notice. Otherwise the messages are joined with spaces and closed by "without
    // it." for one or "without them." for two. With nothing rejected it goes on silently.
    for (const auto& c : std::vector<Case>{
             {"terminal", {unknown}, true, false, true, std::nullopt},
             {"script", {unknown}, false, true, true, std::nullopt},
             {"desktop launcher", {unknown}, false, false, false,
              "Unknown option \"--bogus\". Korvanta started without it."},
             {"two from a desktop launcher", {unknown, second}, false, false, false,
              unknown + " " + second + " Korvanta started without them."},
             {"a lacking folder from a terminal", {lacking}, true, false, true, std::nullopt},
             {"a lacking folder from a desktop launcher", {lacking}, false, false, false,
              lacking + " Korvanta started without it."},
             {"nothing wrong", {}, false, false, false, std::nullopt},
         }) {
        LaunchOptions options;
        options.rejected = c.rejected;
        options.terminal = c.terminal;
        options.background = c.background;
        EXPECT_EQ(options.ends(), c.ends) << c.name;
        EXPECT_EQ(options.windowNotice(), c.notice) << c.name;
    }
}

// The first capture stays: the second call changes neither the folder nor the background flag. The
// captured options are shared by the whole process, so a test that captured other arguments
// earlier in the same run would make this one fail.
TEST(LaunchOptions, CaptureCopiesTheArgumentsOnce) {
    const char* first[] = {"Korvanta", "--project", "/first", "--background"};
    const char* second[] = {"Korvanta", "--project", "/second"};
    // The counts include the program name, and unlike main's argv these arrays have no closing
    // null, so the count is the only bound on reading them.
    LaunchOptions::capture(4, first);
    LaunchOptions::capture(3, second);
    EXPECT_EQ(LaunchOptions::current().projectPath, "/first");
    EXPECT_TRUE(LaunchOptions::current().background);
}

TEST(SettingsPane, RawValuesAreExactAndTheOrderIsTheSidebars) {
    struct Case {
        std::string raw;
        std::optional<SettingsPane> pane;
    };
    // Matching is by exact case and spelling. "Image Model" is the title shown for the pane, not
    // its raw value, so it finds nothing, and neither does an empty string.
    for (const auto& c : std::vector<Case>{{"general", SettingsPane::general},
                                           {"imageModel", SettingsPane::imageModel},
                                           {"about", SettingsPane::about},
                                           {"Image Model", std::nullopt},
                                           {"imagemodel", std::nullopt},
                                           {"General", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(SettingsPanes::fromRawValue(c.raw), c.pane) << c.raw;
    }
    auto groups = SettingsPanes::groups();
    // This has to stop the test on failure, since the lines below read groups[0].
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].title);
    EXPECT_EQ(groups[0].panes,
              (std::vector<SettingsPane>{SettingsPane::general, SettingsPane::imageModel, SettingsPane::about}));
    EXPECT_EQ(SettingsPanes::title(SettingsPane::imageModel), "Image Model");
    EXPECT_EQ(SettingsPanes::symbol(SettingsPane::about), "info.circle.fill");
    EXPECT_EQ(SettingsPanes::color(SettingsPane::imageModel), QColor(162, 95, 224));
}

} // namespace
} // namespace korvanta::app
