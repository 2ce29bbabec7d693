/*
 * Runs the built tool in a temporary home and checks the replies, exit statuses and files of
 * install-skill, skill, doctor and self-install. The fixture holds the folder and an environment
 * that a test may change between runs; the next call to korvanta passes the changed map on. Files
 * stay on disk between the runs of one test, so the order of calls matters: a repeated install is
 * expected to write nothing new. Expected skill text is rendered through SkillText in the test
 * itself and compared with the tool's reply.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

// The commands the application runs, as it runs them: from the home folder, standard input from
// the null device, and the replies decoded as the application decodes them.
class AppRepliesTest : public ::testing::Test {
protected:
    // home is usable here because members are initialised before the constructor's body, though
    // they are declared further down.
    AppRepliesTest() {
        fs::create_directories(home / ".codex");
        environment = ToolRun::environment(home);
        environment["CODEX_HOME"] = (home / ".codex").string();
    }
    // program can be replaced to start another copy, such as the link made by self-install; the
    // working folder and environment stay the same.
    ToolRun korvanta(const std::vector<std::string>& words, const fs::path& program = ToolRun::tool()) {
        return ToolRun::run(words, home, environment, {}, program);
    }

    // dir must stay declared before home, since members are initialised in declaration order and
    // home is built from it.
    test::TempDir dir;
    fs::path home = dir / "home";
    Environment environment;
};

TEST_F(AppRepliesTest, InstallSkillRepliesPerAgentAndWritesOnlyWhatChanged) {
    ToolRun first = korvanta({"install-skill", "--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.back(), '\n');
    auto reply = nlohmann::json::parse(first.out);
    ASSERT_TRUE(reply.is_object());
    // The size is checked before any access by key, because on a non-const object operator[] adds
    // a missing key with a null value and would change the count.
    EXPECT_EQ(reply.size(), 2u) << "no top-level harness: " << reply.dump();
    ASSERT_TRUE(reply["written"].is_boolean());
    EXPECT_TRUE(reply["written"].get<bool>());
    ASSERT_TRUE(reply["skills"].is_array());
    ASSERT_EQ(reply["skills"].size(), 2u);
    // The order is part of the reply: entry 0 is claude and entry 1 is codex.
    const std::vector<std::string> harnesses{"claude", "codex"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& entry = reply["skills"][i];
        EXPECT_EQ(entry.size(), 2u);
        EXPECT_EQ(entry["harness"], harnesses[i]);
        ASSERT_TRUE(entry["written"].is_boolean());
        EXPECT_TRUE(entry["written"].get<bool>());
    }
    EXPECT_TRUE(fs::is_regular_file(home / ".claude/skills/korvanta/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(home / ".codex/skills/korvanta/SKILL.md"));

    // Same home and same words as the first run, so the files already match: both entries and the
    // total report false, yet the command succeeds.
    ToolRun second = korvanta({"install-skill", "--json"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out),
              nlohmann::json::parse(
                  R"({"skills":[{"harness":"claude","written":false},{"harness":"codex","written":false}],"written":false})"));

    // Without --json the reply is one line for a person, with product names in place of the
    // harness keys.
    ToolRun plain = korvanta({"install-skill", "--style", "mascot"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "Installed for Claude Code and Codex.\n");
}

// CLAUDE_CONFIG_DIR in the tool's environment moves Claude Code's skill, as it moves where Claude
// Code reads skills; the skill text names the files there. A relative value gives Claude Code no
// one folder: Codex is served, and the command fails with the reason.
TEST_F(AppRepliesTest, InstallSkillFollowsClaudeCodesConfigurationFolder) {
    const fs::path config = dir / "claude config";
    environment["CLAUDE_CONFIG_DIR"] = config.string();
    ToolRun moved = korvanta({"install-skill", "--json"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(fs::is_regular_file(config / "skills/korvanta/SKILL.md"));
    EXPECT_TRUE(fs::is_regular_file(config / "skills/korvanta/build.md"));
    EXPECT_FALSE(fs::exists(home / ".claude"));
    ToolRun text = korvanta({"skill", "--json", "--cli", "korvanta", "--style", "adaptive"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(nlohmann::json::parse(text.out)["text"].get<std::string>(),
              SkillText::rendered("korvanta", config / "skills", DesignSkill::adaptive()));
    ToolRun doctor = korvanta({"doctor", "--json"});
    EXPECT_EQ(nlohmann::json::parse(doctor.out)["skills"][0]["state"], "current") << doctor.out;

    // The first install left Codex's skill here; without removing it, the check below would pass
    // even if the failing run wrote nothing.
    fs::remove_all(home / ".codex/skills");
    environment["CLAUDE_CONFIG_DIR"] = "claude-config";
    ToolRun relative = korvanta({"install-skill", "--json"});
    EXPECT_EQ(relative.status, 1);
    EXPECT_NE(relative.err.find("the design skill was not installed for Claude Code: CLAUDE_CONFIG_DIR "
                                "(\"claude-config\") is not an absolute path"),
              std::string::npos)
        << relative.err;
    EXPECT_TRUE(fs::is_regular_file(home / ".codex/skills/korvanta/SKILL.md")) << "Codex is served all the same";
    // The tool runs in home, so a relative value used as a path would have made this folder.
    EXPECT_FALSE(fs::exists(home / "claude-config"));
    doctor = korvanta({"doctor", "--json"});
    EXPECT_EQ(nlohmann::json::parse(doctor.out)["skills"][0]["state"], "missing") << doctor.out;
    // The skill text names the bundle's own styles then.
    text = korvanta({"skill", "--json", "--cli", "korvanta", "--style", "adaptive"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(nlohmann::json::parse(text.out)["text"].get<std::string>(),
              SkillText::rendered("korvanta", std::nullopt, DesignSkill::adaptive()));
}

TEST_F(AppRepliesTest, SkillRepliesWithTheRenderedTextOfEveryStyle) {
    for (const auto& name : SkillText::styleNames()) {
        SCOPED_TRACE(name);
        ToolRun ran = korvanta({"skill", "--json", "--cli", "korvanta", "--style", name});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "");
        auto reply = nlohmann::json::parse(ran.out);
        ASSERT_TRUE(reply.is_object());
        ASSERT_TRUE(reply["text"].is_string());
        auto skill = SkillText::skill(name);
        ASSERT_TRUE(skill);
        EXPECT_EQ(reply["text"].get<std::string>(),
                  SkillText::rendered("korvanta", home / ".claude/skills", *skill));
        // Equality alone would also hold if both sides left a placeholder unfilled, so its opening
        // is searched for separately.
        EXPECT_EQ(reply["text"].get<std::string>().find("{{KORVANTA_"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(home / ".claude")) << "skill writes nothing";

    // A command with a space is inserted shell-quoted.
    ToolRun quoted = korvanta({"skill", "--json", "--cli", "/opt/my tools/korvanta", "--style", "none"});
    ASSERT_EQ(quoted.status, 0) << quoted.err;
    EXPECT_NE(nlohmann::json::parse(quoted.out)["text"].get<std::string>().find("'/opt/my tools/korvanta'"),
              std::string::npos);

    // A user file that falls back fails with the reason alone, for the application to show.
    struct Case {
        std::string file;
        std::string bytes;  // empty: not written
        std::string message;
    };
    // The first file is never written; the second holds a space and a line break, so whitespace
    // alone counts as empty. Both give status 1, nothing on standard output, and a message without
    // the "korvanta:" prefix that usage faults carry.
    const std::vector<Case> cases = {
        {(dir / "missing.md").string(), "", (dir / "missing.md").string() + " is missing"},
        {(dir / "empty.md").string(), " \n", (dir / "empty.md").string() + " is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (!c.bytes.empty()) {
            test::writeFile(c.file, c.bytes);
        }
        ToolRun ran = korvanta({"skill", "--json", "--cli", "korvanta", "--file", c.file});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.message + "\n");
    }
    // This call runs before mine.md exists and must fail; the same words succeed once the file is
    // written.
    ToolRun own = korvanta({"skill", "--json", "--cli", "korvanta", "--file", (dir / "mine.md").string()});
    EXPECT_EQ(own.status, 1);
    test::writeFile(dir / "mine.md", "# My icons\nRender with {{KORVANTA_CLI}}.\n");
    own = korvanta({"skill", "--json", "--cli", "korvanta", "--file", (dir / "mine.md").string()});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_NE(nlohmann::json::parse(own.out)["text"].get<std::string>().find("# My icons"), std::string::npos);
}

TEST_F(AppRepliesTest, SelfInstallMakesTheStandaloneLayoutWithTheIctoolBeside) {
    ToolRun ran = korvanta({"self-install"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.rfind("Installed korvanta 0.8.9 at ~/.local/bin/korvanta.\n", 0), 0u) << ran.out;
    const fs::path link = home / ".local/bin/korvanta";
    const fs::path folder = home / ".local/share/korvanta/0.8.9";
    ASSERT_TRUE(fs::is_symlink(link));
    // The target is relative and is resolved from .local/bin, where ../share leads to
    // .local/share, so the link still resolves if the home folder moves as a whole.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../share/korvanta/0.8.9/korvanta"));
    // Both sides are made canonical since the temporary folder's own path may contain symbolic
    // links.
    EXPECT_EQ(fs::canonical(link), fs::canonical(folder / "korvanta"));
    EXPECT_TRUE(fs::is_regular_file(folder / "korvanta-ictool"));
    EXPECT_TRUE(fs::is_directory(folder / SkillText::resourceBundleName));
    EXPECT_EQ(test::readFile(folder / "korvanta-ictool"),
              test::readFile(ToolRun::tool().parent_path() / "korvanta-ictool"));

    // The installed copy answers the version the application expects.
    ToolRun version = korvanta({"version"}, link);
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "korvanta 0.8.9\n");

    // Installing again keeps one version folder and the link.
    ToolRun again = korvanta({"self-install"});
    ASSERT_EQ(again.status, 0) << again.err;
    std::vector<std::string> versions;
    // Lists whatever lies beside the version folder, so a leftover or duplicate from the second
    // install would show up as an extra name.
    for (const auto& entry : fs::directory_iterator(home / ".local/share/korvanta")) {
        versions.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(versions, std::vector<std::string>{"0.8.9"});
}

} // namespace
} // namespace korvanta::cli
