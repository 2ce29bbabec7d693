#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/LaunchOptions.hpp"
#include "app/App/ProjectPath.hpp"
#include "app/App/SettingsPane.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPath, EverySpellingOfAFolderNamesOneProject) {
    test::TempDir dir;
    fs::path project = dir / "app";
    fs::create_directories(project / ".korvanta");
    fs::create_directories(dir / "other");
    fs::create_directory_symlink(project, dir / "link");
    Environment environment{{"HOME", dir.path().string()}};
    struct Case {
        std::string spelling;
        fs::path folder;
        bool same;
    };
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
        EXPECT_EQ(ProjectPath::same(project, folder), c.same) << c.spelling;
    }
    // A relative spelling is taken against the current folder.
    EXPECT_EQ(ProjectPath::absolute("some/where", environment), fs::current_path() / "some/where");
    EXPECT_EQ(ProjectPath::real(dir / "link"), fs::canonical(project));
    EXPECT_EQ(ProjectPath::real(dir / "gone"), dir / "gone");
}

TEST(LaunchOptions, ReadsTheTwoOptionsByWholeArgument) {
    Environment environment{{"HOME", "/home/tester"}};
    fs::path here = fs::current_path();
    const std::string optionAfterProject = "--project needs a folder; \"--background\" is an option.";
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<std::string> project;
        bool background;
        std::optional<std::string> problem = std::nullopt;
    };
    for (const auto& c : std::vector<Case>{
             {"nothing", {"Korvanta"}, std::nullopt, false},
             {"project", {"Korvanta", "--project", "/work/app"}, "/work/app", false},
             {"trailing slash", {"Korvanta", "--project", "/work/app/"}, "/work/app", false},
             {"tilde", {"Korvanta", "--project", "~/apps/sun"}, "/home/tester/apps/sun", false},
             {"relative", {"Korvanta", "--project", "apps/sun"}, (here / "apps/sun").string(), false},
             {"a folder whose name starts with dashes", {"Korvanta", "--project", "--sun"}, (here / "--sun").string(),
              false},
             // Our own option after --project is that option, not a folder named after it.
             {"background after project", {"Korvanta", "--project", "--background"}, std::nullopt, true,
              optionAfterProject},
             {"background after project, then a folder", {"Korvanta", "--project", "--background", "/a"},
              std::nullopt, true, optionAfterProject},
             {"project after project", {"Korvanta", "--project", "--project", "/a"}, "/a", false},
             {"first project wins", {"Korvanta", "--project", "/a", "--project", "/b"}, "/a", false},
             {"last argument", {"Korvanta", "--project"}, std::nullopt, false, "--project needs a folder after it."},
             {"equals form", {"Korvanta", "--project=/a"}, std::nullopt, false},
             {"single dash", {"Korvanta", "-project", "/a", "-background"}, std::nullopt, false},
             {"background anywhere", {"Korvanta", "-platform", "offscreen", "--background"}, std::nullopt, true},
             {"both", {"Korvanta", "--background", "--project", "/a"}, "/a", true},
             {"program name is not an option", {"--background"}, std::nullopt, false},
         }) {
        LaunchOptions options = LaunchOptions::parse(c.arguments, environment);
        EXPECT_EQ(options.projectPath, c.project) << c.name;
        EXPECT_EQ(options.background, c.background) << c.name;
        EXPECT_EQ(options.problem, c.problem) << c.name;
    }
}

TEST(LaunchOptions, CaptureCopiesTheArgumentsOnce) {
    const char* first[] = {"Korvanta", "--project", "/first", "--background"};
    const char* second[] = {"Korvanta", "--project", "/second"};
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
