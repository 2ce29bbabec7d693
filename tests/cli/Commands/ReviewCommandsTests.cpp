#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ScriptedImageGenerator.hpp"
#include "OtherAccount.hpp"
#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Layers/LayerImage.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

// A project with two icons for the review and housekeeping commands.
class ReviewCommandsTest : public ::testing::Test {
protected:
    ReviewCommandsTest() {
        fs::create_directories(project);
        fs::create_directories(home);
        environment = ToolRun::environment(home);
        EXPECT_EQ(korvanta({"init"}).status, 0);
        add("sun", true, 0x2050C0FFu);
        add("moon", true, 0xC05020FFu);
    }

    void add(const std::string& slug, bool transparent, std::uint32_t colour) {
        ProjectStore store(project);
        ProjectStore::AddIconArguments a;
        a.set = "set-001";
        a.slug = slug;
        a.title = slug;
        a.prompt = slug;
        test::writeFile(dir / (slug + ".png"), test::tileRender(transparent, colour));
        a.image = dir / (slug + ".png");
        a.imageInfo = ImageInfo{1254, 1254, transparent};
        a.created = StateCoding::now();
        store.addIcon(a);
    }

    ToolRun korvanta(const std::vector<std::string>& words) { return ToolRun::run(words, project, environment); }

    test::TempDir dir;
    fs::path project = dir / "app";
    fs::path home = dir / "home";
    Environment environment;
};

// One sheet of each kind; each case runs as a test of its own (the pictures are large).
struct SheetCase {
    std::string name;
    std::vector<std::string> words;  // without --out
    int width;
    int height;
    std::string extra;  // what follows the path on standard output
};

const std::vector<SheetCase>& sheetCases() {
    static const std::vector<SheetCase> cases = {
        {"set", {"sheet", "set-001", "--cell", "200"}, 400, 200, ""},
        {"columns", {"sheet", "set-001/sun", "set-001/moon", "set-001/sun", "--columns", "2", "--cell", "128"}, 256, 256, ""},
        {"compare", {"sheet", "--compare", "set-001/sun", "set-001/sun"}, 1816, 600, "score 1.000\n"},
        {"grid", {"sheet", "--grid", "set-001/sun", "--box", "100,100,400,300"}, 0, 0, ""},
        {"zoom", {"sheet", "--zoom", "0,0,256,256", "set-001/moon", "--min-side", "128"}, 0, 0, ""},
    };
    return cases;
}

class SheetTest : public ReviewCommandsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SheetTest, WritesTheSheetAndPrintsItsPath) {
    const SheetCase& c = sheetCases()[GetParam()];
    auto words = c.words;
    words.push_back("--out");
    words.push_back("sheet.png");
    ToolRun ran = korvanta(words);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path out = project / "sheet.png";
    EXPECT_EQ(ran.out, out.string() + "\n" + c.extra);
    LayerImage sheet = LayerImage::read(out);
    if (c.width > 0) {
        EXPECT_EQ(sheet.width(), c.width);
        EXPECT_EQ(sheet.height(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SheetTest, ::testing::Range<std::size_t>(0, 5),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return sheetCases()[info.param].name; });

TEST_F(ReviewCommandsTest, ASheetWithoutOutGoesToTheScratchFolder) {
    ToolRun ran = korvanta({"sheet", "set-001/sun", "--cell", "64"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    fs::path file = ran.out.substr(0, ran.out.size() - 1);
    EXPECT_TRUE(fs::is_regular_file(file)) << ran.out;
    EXPECT_EQ(file.string().rfind(project.string(), 0), std::string::npos);
    EXPECT_EQ(file.parent_path().filename(), "sheets");
}

// With the scratch folder's usual name taken by another account, the sheet goes to a folder of the
// run's own, which stays after the run: the sheet is read after the tool ends.
TEST_F(ReviewCommandsTest, ASheetInAFolderOfTheRunsOwnOutlivesTheRun) {
    test::OtherAccount neighbour;
    if (!neighbour.made()) {
        GTEST_SKIP() << neighbour.why();
    }
    const fs::path tmp = dir / "tmp";
    environment["TMPDIR"] = tmp.string();
    const fs::path usual = tmp / ("korvanta-" + std::to_string(::getuid()));
    fs::create_directories(usual);
    ASSERT_EQ(::chown(usual.c_str(), neighbour.uid(), neighbour.gid()), 0);
    ToolRun ran = korvanta({"sheet", "set-001/sun", "--cell", "64"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path file = ran.out.substr(0, ran.out.size() - 1);
    EXPECT_TRUE(fs::is_regular_file(file)) << ran.out;
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), tmp) << file;
    EXPECT_EQ(file.parent_path().parent_path().filename().string().rfind(usual.filename().string() + "-", 0), 0u)
        << file;
}

TEST_F(ReviewCommandsTest, SheetFaultsAreNamed) {
    test::writeFile(project / "broken.png", "not an image");
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {{"sheet"}, 2, "korvanta sheet: name at least one ITEM"},
        {{"sheet", "--zoom", "5,5,1,1", "set-001"}, 2, "korvanta sheet: --zoom must be X0,Y0,X1,Y1"},
        {{"sheet", "--grid", "set-001/sun", "--box", "1,2,3"}, 2, "korvanta sheet: --box must be X0,Y0,X1,Y1"},
        {{"sheet", "--compare", "set-001/sun"}, 2, "korvanta sheet: --compare takes PICK and OTHER"},
        {{"sheet", "--grid", "--zoom", "0,0,9,9", "set-001"}, 2, "korvanta sheet: give at most one of"},
        {{"sheet", "nothing-here"}, 2, "korvanta sheet: \"nothing-here\" is neither an image file"},
        {{"sheet", "set-001/ghost"}, 1, "Icon set-001/ghost not found"},
        {{"sheet", "broken.png"}, 1, "cannot read broken.png as an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        ToolRun ran = korvanta(c.words);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_EQ(ran.lastErrorLine().rfind(c.lastLine, 0), 0u) << ran.err;
    }
}

TEST_F(ReviewCommandsTest, SetsAndIconsChangeByTheSingleForms) {
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"set", "rename", "set-001", "--title", "Cream hardware"}, "set-001 \"Cream hardware\"\n"},
        {{"set", "new", "--title", "Night"}, "set-002 \"Night\"\n"},
        {{"icon", "favorite", "set-001/sun"}, "set-001/sun\n"},
        {{"icon", "archive", "set-001/moon"}, "set-001/moon\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ToolRun ran = korvanta(c.words);
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, c.out);
    }
    ProjectStore store(project);
    EXPECT_EQ(store.readSet("set-001").title, "Cream hardware");
    EXPECT_TRUE(store.readIcon("set-001", "sun").icon.favorite);
    EXPECT_TRUE(store.readIcon("set-001", "moon").icon.archived);

    ToolRun copy = korvanta({"icon", "duplicate", "set-001/sun"});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(copy.out.rfind("set-001/sun-copy ", 0), 0u) << copy.out;
    EXPECT_TRUE(fs::exists(project / ".korvanta/sets/set-001/sun-copy/icon.png"));

    const std::vector<std::pair<std::vector<std::string>, std::string>> faults = {
        {{"set", "rename", "../x", "--title", "X"}, "korvanta set: \"../x\" is not a set id"},
        {{"icon", "delete", "set-001/sun"}, "korvanta icon: unknown action \"delete\""},
        {{"set", "delete", "set-001"}, "korvanta set: unknown action \"delete\": say new --title T, or rename SET"},
        {{"set", "delete", "set-001", "--title", "X"}, "korvanta set: unknown action \"delete\""},
        {{"set", "new"}, "korvanta set: --title is needed"},
        {{"icon", "archive", "set-001/ghost"}, "Icon set-001/ghost not found"},
    };
    for (const auto& [words, message] : faults) {
        SCOPED_TRACE(message);
        ToolRun ran = korvanta(words);
        EXPECT_NE(ran.status, 0);
        EXPECT_EQ(ran.lastErrorLine().rfind(message, 0), 0u) << ran.err;
    }
    EXPECT_TRUE(fs::exists(project / ".korvanta/sets/set-001/sun/icon.png")) << "nothing deletes";
}

// What the agent reads of each command's result, field by field, with --json.
TEST_F(ReviewCommandsTest, ResultCommandsAnswerJSON) {
    auto json = [&](const std::vector<std::string>& words) {
        ToolRun ran = korvanta(words);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << "one line: " << ran.out;
        return nlohmann::json::parse(ran.out);
    };
    EXPECT_EQ(json({"init", "--json"}),
              (nlohmann::json{{"root", project.string()}, {"created", false}, {"sets", {"set-001"}}}));
    EXPECT_EQ(json({"set", "new", "--title", "Night", "--json"}), (nlohmann::json{{"id", "set-002"}, {"title", "Night"}}));
    EXPECT_EQ(json({"set", "rename", "set-001", "--title", "Day", "--json"}),
              (nlohmann::json{{"id", "set-001"}, {"title", "Day"}}));
    const fs::path icons = project / ".korvanta/sets/set-001";
    EXPECT_EQ(json({"icon", "favourite", "set-001/sun", "--json"}),
              (nlohmann::json{{"id", "set-001/sun"},
                              {"title", "sun"},
                              {"image", (icons / "sun/icon.png").string()},
                              {"favorite", true},
                              {"archived", false}}));
    EXPECT_EQ(json({"icon", "unfavourite", "set-001/sun", "--json"})["favorite"], false);
    const auto copy = json({"icon", "duplicate", "set-001/moon", "--json"});
    EXPECT_EQ(copy["id"], "set-001/moon-copy");
    EXPECT_EQ(copy["image"], (icons / "moon-copy/icon.png").string());


    const fs::path build = icons / "sun/builds/main";
    test::writeFile(build / "layers/ground.drawn.png", std::string(1000, 'x'));
    test::writeFile(build / "out/hero.png", "hero");
    EXPECT_EQ(json({"prune", "set-001/sun", "--json"}),
              (nlohmann::json{{"id", "set-001/sun"},
                              {"dryRun", false},
                              {"directions", {{{"direction", "main"}, {"removed", {"layers"}}, {"bytes", 1000}}}}}));
}

TEST_F(ReviewCommandsTest, SheetsAnswerJSON) {
    ToolRun round = korvanta({"sheet", "set-001", "--cell", "64", "--out", "round.png", "--json"});
    ASSERT_EQ(round.status, 0) << round.err;
    EXPECT_EQ(nlohmann::json::parse(round.out), (nlohmann::json{{"sheet", (project / "round.png").string()}}));
    ToolRun compared = korvanta({"sheet", "--compare", "set-001/sun", "set-001/moon", "--out", "differ.png", "--json"});
    ASSERT_EQ(compared.status, 0) << compared.err;
    const auto differ = nlohmann::json::parse(compared.out);
    EXPECT_EQ(differ["sheet"], (project / "differ.png").string());
    EXPECT_LT(differ["score"].get<double>(), 1.0);
    ASSERT_TRUE(differ["regions"].is_array());
    EXPECT_LE(differ["regions"].size(), 3u);
    for (const auto& region : differ["regions"]) {
        ASSERT_EQ(region.size(), 4u);
        EXPECT_LT(region[0].get<int>(), region[2].get<int>());
        EXPECT_LT(region[1].get<int>(), region[3].get<int>());
    }
}

TEST_F(ReviewCommandsTest, ASetTitleIsOneLineOfTextOrAUsageFault) {
    const std::string blank = "korvanta set: A set needs a title";
    const std::string line = "korvanta set: A set title must be one line of text, without control characters";
    struct Case {
        std::vector<std::string> words;
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {{"set", "rename", "set-001", "--title", "  "}, blank},
        {{"set", "new", "--title", " \n "}, blank},
        {{"set", "new", "--title", "Two\nlines"}, line},
        {{"set", "rename", "set-001", "--title", "Cream\r\nhardware"}, line},
        {{"set", "rename", "set-001", "--title", "Bell\x07"}, line},
        {{"set", "new", "--title", "Escape \x1b[2J"}, line},
        // The title is judged before the set id.
        {{"set", "rename", "../x", "--title", ""}, blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        ToolRun ran = korvanta(c.words);
        EXPECT_EQ(ran.status, 2) << ran.err;
        EXPECT_EQ(ran.lastErrorLine().rfind(c.lastLine, 0), 0u) << ran.err;
    }
    ProjectStore store(project);
    ASSERT_EQ(store.readSets().size(), 1u) << "no set was made";
    EXPECT_NE(store.readSet("set-001").title, "");
}

TEST_F(ReviewCommandsTest, PruneFreesAFinishedBuildAndLeavesARunningOne) {
    const fs::path build = project / ".korvanta/sets/set-001/sun/builds/main";
    test::writeFile(build / "layers/ground.drawn.png", std::string(1000, 'x'));
    test::writeFile(build / "out/renders/Default.png", std::string(500, 'y'));
    test::writeFile(build / "out/hero.png", "hero");
    test::writeFile(build / ".lock", "");
    // The record of the finished build names its renders, and one that was never there.
    BuildRecord record;
    record.pick = "icon.png";
    record.korvanta = "1";
    record.engine = "korvanta-ictool";
    record.built = StateCoding::now();
    record.schema = 1;
    record.hero = "out/hero.png";
    record.renders = std::map<std::string, std::string>{
        {"Default", "out/renders/Default.png"}, {"Dark", "out/renders/Dark.png"}, {"Escape", "../../../icon.png"}};
    test::writeFile(build / "build.json", StateCoding::encode(record.toJSON()));
    const std::string listed = "  Default: " + (build / "out/renders/Default.png").string() + "\n";
    ToolRun before = korvanta({"status", "set-001/sun"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find(listed), std::string::npos) << before.out;
    EXPECT_EQ(before.out.find("Dark:"), std::string::npos) << before.out;
    EXPECT_EQ(before.out.find("Escape:"), std::string::npos) << before.out;

    // The finished run, which a watching application re-reads the build on.
    ProjectStore(project).writeBuildRun(BuildRun(BuildRun::State::done, std::nullopt, {"draw", "pack"}, std::nullopt, 4242,
                                                 std::nullopt, 1, StateCoding::now(), StateCoding::now()),
                                        "set-001", "sun", "main");
    auto runFile = [&] {
        struct stat info {};
        return ::stat((build / "run.json").c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const ino_t runBefore = runFile();
    const std::string runText = test::readFile(build / "run.json");
    ASSERT_NE(runBefore, ino_t{0});

    ToolRun dry = korvanta({"prune", "set-001/sun", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Would free 0.0 MB in set-001/sun main: layers, out/renders\n");
    EXPECT_TRUE(fs::exists(build / "layers"));
    EXPECT_EQ(runFile(), runBefore) << "a dry run replaced run.json";

    {
        // A running build holds its lock: prune refuses and removes nothing.
        int fd = ::open((build / ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ToolRun busy = korvanta({"prune", "set-001/sun"});
        ::close(fd);
        EXPECT_EQ(busy.status, 1);
        EXPECT_EQ(busy.lastErrorLine(), "The main build of set-001/sun is running");
        EXPECT_TRUE(fs::exists(build / "layers"));
    }
    ToolRun pruned = korvanta({"prune", "set-001/sun"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(pruned.out, "Freed 0.0 MB in set-001/sun main: layers, out/renders\n");
    EXPECT_FALSE(fs::exists(build / "layers"));
    EXPECT_TRUE(fs::exists(build / "out/hero.png"));
    // The run is written again, whole and the same, so that a watcher hears of the prune.
    EXPECT_NE(runFile(), runBefore);
    EXPECT_EQ(test::readFile(build / "run.json"), runText);
    // Status lists what is on the disk: the hero, and no render any more.
    ToolRun after = korvanta({"status", "set-001/sun"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out.find("Default:"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("  hero: " + (build / "out/hero.png").string() + "\n"), std::string::npos) << after.out;
    ToolRun reportedRun = korvanta({"status", "set-001/sun", "--json"});
    ASSERT_EQ(reportedRun.status, 0) << reportedRun.err;
    const nlohmann::json reported = nlohmann::json::parse(reportedRun.out);
    EXPECT_EQ(reported["icon"]["builds"][0]["renders"], nlohmann::json::object()) << reported.dump();

    EXPECT_EQ(korvanta({"prune", "set-001/sun", "--direction", "Bad!"}).status, 2);
    ToolRun none = korvanta({"prune", "set-001/moon"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.lastErrorLine(), "No main build of set-001/moon");
}

TEST_F(ReviewCommandsTest, PruneRefusesALinkedBuildFolderAndTouchesNothingBehindIt) {
    // A build folder elsewhere, reached through a link a repository can carry or an agent plant.
    const fs::path icon = project / ".korvanta/sets/set-001/sun";
    const fs::path elsewhere = dir / "elsewhere";
    const std::vector<std::string> intermediates = {"main/layers/ground.drawn.png", "main/out/renders/Default.png",
                                                    "main/out/zoom-1.png", "main/.lock"};
    for (const auto& file : intermediates) {
        test::writeFile(elsewhere / file, std::string(1000, 'x'));
    }
    struct Case {
        fs::path link;
        fs::path target;
        std::string message;
    };
    const std::vector<Case> cases = {
        {icon / "builds/main", elsewhere / "main", "The main build of set-001/sun is a link or lies behind one"},
        {icon / "builds", elsewhere, "The main build of set-001/sun is a link or lies behind one"},
        // A linked legacy folder is no build at all.
        {icon / "build", elsewhere / "main", "No main build of set-001/sun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.filename().string());
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(c.target, c.link);
        for (const auto& words : {std::vector<std::string>{"prune", "set-001/sun", "--dry-run"},
                                  std::vector<std::string>{"prune", "set-001/sun"},
                                  std::vector<std::string>{"prune", "set-001/sun", "--all"}}) {
            ToolRun ran = korvanta(words);
            if (words.back() == "--all") {
                // Every direction of the icon: a link is none of them.
                EXPECT_EQ(ran.status, 0) << ran.err;
                EXPECT_EQ(ran.out, "");
                continue;
            }
            EXPECT_EQ(ran.status, 1) << ran.out;
            EXPECT_EQ(ran.out, "");
            EXPECT_EQ(ran.lastErrorLine().rfind(c.message, 0), 0u) << ran.err;
        }
        for (const auto& file : intermediates) {
            EXPECT_EQ(fs::file_size(elsewhere / file), 1000u) << file;
        }
        fs::remove(c.link);
        fs::remove_all(icon / "builds");
    }
}

TEST_F(ReviewCommandsTest, ASetSheetLeavesOutAnUnreadableIconAndNamesIt) {
    test::writeFile(project / ".korvanta/sets/set-001/moon/icon.png", "not an image any more");
    const fs::path out = dir / "sheet.png";
    ToolRun ran = korvanta({"sheet", "set-001", "--cell", "64", "--out", out.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, out.string() + "\n");
    EXPECT_EQ(ran.lastErrorLine(), "warning: left out set-001/moon: cannot read icon.png as an image");
    // Only sun is drawn: one cell.
    LayerImage sheet = LayerImage::read(out);
    EXPECT_EQ(sheet.width(), 64);

    // Named on its own, the icon fails the sheet, and says which it is.
    ToolRun named = korvanta({"sheet", "set-001/sun", "set-001/moon", "--out", out.string()});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.lastErrorLine(), "set-001/moon: cannot read icon.png as an image");

    // A set with nothing readable left has no sheet.
    test::writeFile(project / ".korvanta/sets/set-001/sun/icon.png", "");
    ToolRun none = korvanta({"sheet", "set-001", "--zoom", "0,0,64,64", "--out", out.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.lastErrorLine(), "No image of the sheet could be read");
}

} // namespace
} // namespace korvanta::cli
