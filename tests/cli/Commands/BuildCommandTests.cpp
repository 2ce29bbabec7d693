#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "LayerImageService.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Build/ICTool.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

// A project with one icon, its pick, and image settings that send every render to a loopback
// images service drawing the pick's layers.
class BuildCommandTest : public ::testing::Test {
protected:
    BuildCommandTest() {
        fs::create_directories(project);
        fs::create_directories(home);
        environment = ToolRun::environment(home);
        environment["KORVANTA_CUSTOM_API_KEY"] = "sk-test";
        environment["KORVANTA_KEY_SOCKET"] = (dir / "no-app.sock").string();
        const nlohmann::json settings{{"provider", "custom"},
                                      {"models", {{"custom", "m1"}}},
                                      {"baseURL", service.baseURL()},
                                      {"dialect", "openai"}};
        test::writeFile(home / ".config" / "korvanta" / "image.json", settings.dump());

        EXPECT_EQ(korvanta({"init"}).status, 0);
        ProjectStore store(project);
        test::writeFile(dir / "pick.png", test::LayerImageService::pickPNG());
        ProjectStore::AddIconArguments icon;
        icon.set = "set-001";
        icon.slug = "sun";
        icon.title = "Sun";
        icon.prompt = "a sun over a blue plate";
        icon.image = dir / "pick.png";
        icon.imageInfo = ImageInfo{1254, 1254, true};
        icon.created = StateCoding::now();
        store.addIcon(icon);
    }

    ToolRun korvanta(const std::vector<std::string>& words, const std::string& input = {}) {
        return ToolRun::run(words, project, environment, input);
    }

    fs::path folder() const { return project / ".korvanta/sets/set-001/sun/builds/main"; }

    test::TempDir dir;
    fs::path project = dir / "My App";
    fs::path home = dir / "home";
    test::LayerImageService service;
    Environment environment;
};

TEST_F(BuildCommandTest, AFullBuildMakesAPackageWithSixAppearancesThatStatusNames) {
    ToolRun built = korvanta({"build", "set-001/sun", "--plan", "-"}, test::LayerImageService::plan());
    ASSERT_EQ(built.status, 0) << built.err;
    const fs::path package = folder() / "out" / "Sun.icon";
    EXPECT_NE(built.out.find("package: " + package.string() + "\n"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("hero: " + (folder() / "out/hero.png").string() + "\n"), std::string::npos);
    EXPECT_NE(built.err.find("NOTE: build set-001/sun main: draw "), std::string::npos) << built.err;
    EXPECT_TRUE(fs::is_regular_file(package / "icon.json"));

    // The six appearances come from korvanta-ictool beside the tool.
    ToolRun status = korvanta({"status", "set-001/sun"});
    ASSERT_EQ(status.status, 0) << status.err;
    for (std::string_view rendition : ICTool::renditions) {
        const fs::path file = folder() / "out" / "renders" / (std::string(rendition) + ".png");
        EXPECT_TRUE(fs::is_regular_file(file)) << rendition;
        EXPECT_NE(built.out.find(std::string(rendition) + ": " + file.string()), std::string::npos) << rendition;
        EXPECT_NE(status.out.find(std::string(rendition) + ": "), std::string::npos) << status.out;
        EXPECT_NE(status.out.find("out/renders/" + std::string(rendition) + ".png"), std::string::npos) << status.out;
    }
    EXPECT_NE(status.out.find("build main: built: "), std::string::npos) << status.out;

    ToolRun json = korvanta({"status", "set-001/sun", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    const auto& builds = report["icon"]["builds"];
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0]["renders"].size(), 6u) << json.out;

    // No job marker is left, and run.json says done.
    EXPECT_TRUE(!fs::exists(project / ".korvanta/.jobs") || fs::is_empty(project / ".korvanta/.jobs"));
    auto run = BuildRun::decoded(test::readFile(folder() / "run.json"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, BuildRun::State::done);
}

TEST_F(BuildCommandTest, StoppingAfterDrawAndRunningAgainContinues) {
    ToolRun checked = korvanta({"build", "set-001/sun", "--check", "--plan", "-"}, R"({"ground": {"keep": "k"}})");
    EXPECT_EQ(checked.status, 3) << checked.err;
    EXPECT_NE(checked.err.find("plan.json is not valid:\n  - "), std::string::npos) << checked.err;
    EXPECT_FALSE(fs::exists(folder()));

    ToolRun missing = korvanta({"build", "set-001/sun"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No plan for the main build of set-001/sun: pass one with --plan"), std::string::npos)
        << missing.err;

    ToolRun drawn = korvanta({"build", "set-001/sun", "--until", "draw", "--plan", "-"}, test::LayerImageService::plan());
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("Stopped after draw: set-001/sun (round 1)"), std::string::npos) << drawn.out;
    EXPECT_EQ(service.requests().size(), 4u);
    EXPECT_FALSE(fs::exists(folder() / "build.json"));
    auto run = BuildRun::decoded(test::readFile(folder() / "run.json"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->stages, (std::vector<std::string>{"preview", "draw"}));

    // The same command without --until and without a plan goes on from the drawn images.
    ToolRun rest = korvanta({"build", "set-001/sun", "--json", "--no-render"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    const auto report = nlohmann::json::parse(rest.out);
    EXPECT_EQ(report["ending"], "built");
    EXPECT_EQ(report["drawn"].size(), 0u);
    EXPECT_EQ(report["cached"].size(), 4u);
    EXPECT_EQ(report["round"], 1);
    EXPECT_EQ(service.requests().size(), 4u) << "nothing drawn twice";
    auto record = BuildRecord::decoded(test::readFile(folder() / "build.json"));
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->failed);
    EXPECT_EQ(record->package, std::optional<std::string>("out/Sun.icon"));
    EXPECT_TRUE(fs::is_regular_file(folder() / "out/hero.png"));

    ToolRun bad = korvanta({"build", "set-001/sun", "--until", "paint"});
    EXPECT_EQ(bad.status, 2);
    ToolRun badDirection = korvanta({"build", "set-001/sun", "--direction", "../x"});
    EXPECT_EQ(badDirection.status, 2);
    EXPECT_NE(badDirection.err.find("Invalid direction ../x"), std::string::npos) << badDirection.err;
}

TEST_F(BuildCommandTest, ABareFolderIsBuiltWithoutAProject) {
    // A folder of icons outside any project: each icon's folder holds src/render.png.
    const fs::path root = dir / "Icons";
    const fs::path cat = root / "cat";
    test::writeFile(cat / "src" / "render.png", test::LayerImageService::pickPNG());
    const fs::path outside = dir / "elsewhere";
    fs::create_directories(outside);
    const std::string plan = R"({"ground": {"keep": "a deep blue plate", "remove": "the yellow sun"}, "dark": "dim",
        "layers": [{"name": "sun", "what": "the yellow sun", "hero": true}]})";

    ToolRun built = ToolRun::run({"build", "--root", "../Icons", "cat", "--plan", "-", "--until", "pack", "--no-render"},
                                 outside, environment, plan);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("Stopped after pack: cat (round 1) in " + cat.string()), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("package: " + (cat / "out" / "build.icon").string()), std::string::npos) << built.out;
    EXPECT_NE(built.err.find("NOTE: build cat: draw "), std::string::npos) << built.err;
    EXPECT_TRUE(fs::is_regular_file(cat / "out" / "build.icon" / "icon.json"));
    EXPECT_TRUE(fs::is_regular_file(cat / "out" / "hero.png"));

    // build.json in the icon's folder, coded as in a project; no run status, no job marker, no project.
    const std::string bytes = test::readFile(cat / "build.json");
    auto record = BuildRecord::decoded(bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(bytes, record->encoded());
    EXPECT_FALSE(record->failed);
    EXPECT_EQ(record->round, 1);
    EXPECT_EQ(record->package, std::optional<std::string>("out/build.icon"));
    EXPECT_EQ(record->hero, std::optional<std::string>("out/hero.png"));
    EXPECT_EQ(record->stages, (std::vector<std::string>{"preview", "draw", "fit", "pack"}));
    EXPECT_FALSE(fs::exists(cat / "run.json"));
    EXPECT_FALSE(fs::exists(outside / ".korvanta"));
    EXPECT_FALSE(fs::exists(root / ".korvanta"));
    EXPECT_TRUE(fs::is_regular_file(cat / "plan.json"));

    // Refusals, before anything is drawn.
    const std::size_t asked = service.requests().size();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"build", "--root", root.string(), "cat", "--direction", "dusk"}, 2, "--direction does not go with --root"},
        {{"build", "--root", root.string(), "../cat"}, 2, "\"../cat\" is not the name of an icon's folder"},
        {{"build", "--root", root.string(), ".hidden"}, 2, "\".hidden\" is not the name of an icon's folder"},
        {{"build", "--root", (root / "none").string(), "cat"}, 2, "--root needs a folder"},
        {{"build", "--root", root.string(), "dog", "--until", "preview"}, 1, "No picture at "},
        {{"build", "--root", root.string(), "cat", "dog"}, 2, "takes one ICON"},
    };
    for (const Case& c : cases) {
        ToolRun refused = ToolRun::run(c.words, outside, environment);
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_NE(refused.lastErrorLine().find(c.message), std::string::npos) << refused.err;
    }
    EXPECT_EQ(service.requests().size(), asked);
    EXPECT_FALSE(fs::exists(root / "dog"));
}

TEST_F(BuildCommandTest, ABudgetTooSmallForOneImageIsRefusedWithTheLeastThatWorks) {
    const std::regex refusal(
        "korvanta build: --budget 40 leaves no time to draw one image \\(each gets at least 60 s, and 30 s are kept "
        "for the stages after drawing\\): give --budget ([0-9]+) or more, or --budget 0 for none \\(see 'korvanta "
        "build --help'\\)");
    int least = 0;
    // Run again as an agent would on a pause: refused again, never paused, nothing drawn.
    for (int call = 0; call < 2; ++call) {
        ToolRun small = korvanta({"build", "set-001/sun", "--until", "draw", "--budget", "40", "--plan", "-"},
                                 test::LayerImageService::plan());
        EXPECT_EQ(small.status, 2) << small.err;
        std::smatch match;
        const std::string last = small.lastErrorLine();
        ASSERT_TRUE(std::regex_match(last, match, refusal)) << small.err;
        least = std::stoi(match[1]);
        EXPECT_GE(least, 100);
        auto run = BuildRun::decoded(test::readFile(folder() / "run.json"));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->state, BuildRun::State::failed);
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(fs::exists(folder() / "build.json")) << "a refused call is no failed build";

    ToolRun enough = korvanta({"build", "set-001/sun", "--until", "draw", "--budget", std::to_string(least)});
    ASSERT_EQ(enough.status, 0) << enough.err;
    EXPECT_EQ(service.requests().size(), 4u);
}

} // namespace
} // namespace korvanta::cli
