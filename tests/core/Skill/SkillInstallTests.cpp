/*
 * Installs the design skill into temporary home folders and checks the files, the record beside
 * them and the choice of agents to serve. SkillHarness finds each agent's skills folder from an
 * environment passed in; SkillText::install writes the files there along with .install.json. That
 * record later supplies the default pick and decides whether refreshIfOlder may rewrite the skill.
 * Tests age the files or replace the record between two installs, so that the second one shows
 * what it touched and what it left alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

const SkillHarness claude = SkillHarness::Case::claude;
const SkillHarness codex = SkillHarness::Case::codex;

fs::file_time_type stamp(const fs::path& path) { return fs::last_write_time(path); }

// Marks every installed file with one old time, so a rewrite shows as a newer one.
fs::file_time_type age(const fs::path& skillsDir) {
    // A full day back, so that even a file system with coarse time stamps shows a rewrite as
    // strictly newer.
    const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // The walk goes into styles and takes in .install.json as well; folders keep their own times.
    for (const auto& entry : fs::recursive_directory_iterator(skillsDir / "korvanta")) {
        if (entry.is_regular_file()) {
            fs::last_write_time(entry.path(), old);
        }
    }
    return old;
}

class SkillInstallTests : public ::testing::Test {
protected:
    // Declared first because the two members below are built from its path, and members are
    // initialized in the order of their declaration.
    test::TempDir home;
    test::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    fs::path skills = home / ".claude" / "skills";
};

TEST_F(SkillInstallTests, InstallsTheSkillFilesAndTheRecordForClaudeCode) {
    EXPECT_EQ(claude.defaultSkillsDir({{"HOME", home.path().string()}}), skills);
    // True means that skill files were written; the later calls tell a first or changed install
    // from a repeated one by this.
    EXPECT_TRUE(SkillText::install("korvanta", skills, DesignSkill::style(DesignStyle::Case::mascot), claude));

    const fs::path folder = skills / "korvanta";
    EXPECT_EQ(test::readFile(folder / "SKILL.md"),
              SkillText::rendered("korvanta", skills, DesignSkill::style(DesignStyle::Case::mascot)));
    const std::string build = test::readFile(folder / "build.md");
    EXPECT_NE(build.find("korvanta build set-001/sunrise --until preview"), std::string::npos);
    // An opening pair of braces left in the text would be a placeholder that was not filled in.
    EXPECT_EQ(build.find("{{"), std::string::npos);
    for (DesignStyle style : DesignStyle::allCases()) {
        EXPECT_EQ(test::readFile(folder / "styles" / style.fileName()),
                  test::readFile(SkillText::stylesDirectory() / style.fileName()));
    }
    const std::string recordText = test::readFile(folder / ".install.json");
    // The record ends right at its closing brace, with no line break after it.
    EXPECT_EQ(recordText.back(), '}');
    auto record = SkillText::record(skills);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->version, "0.8.9");
    EXPECT_EQ(record->style, "mascot");
    EXPECT_EQ(record->command, "korvanta");
    // The pick comes from the record just written: without one it would be adaptive.
    EXPECT_EQ(SkillText::defaultPick(skills), DesignSkill::style(DesignStyle::Case::mascot));
    const auto json = StateCoding::parse(recordText);
    // The four keys are version, style, command and installed; a key added to the record has to be
    // counted here.
    EXPECT_EQ(json.size(), 4u);
    EXPECT_TRUE(json.contains("installed"));

    // The same install again writes nothing, and the record keeps its date.
    const auto before = age(skills);
    // The age call above must come first: without it, a rewrite within the same clock tick could
    // leave an equal time and go unseen.
    EXPECT_FALSE(SkillText::install("korvanta", skills, DesignSkill::style(DesignStyle::Case::mascot), claude));
    EXPECT_EQ(stamp(folder / ".install.json"), before);
    EXPECT_EQ(stamp(folder / "SKILL.md"), before);

    // Another style rewrites SKILL.md and the record; the style files stay.
    EXPECT_TRUE(SkillText::install("korvanta", skills, DesignSkill::none(), claude));
    EXPECT_GT(stamp(folder / "SKILL.md"), before);
    EXPECT_GT(stamp(folder / ".install.json"), before);
    // The style files hold no command and do not depend on the pick, so their old times must
    // survive this install and the next one.
    EXPECT_EQ(stamp(folder / "styles" / "mascot.md"), before);
    EXPECT_EQ(stamp(folder / "build.md"), before);
    EXPECT_EQ(SkillText::record(skills)->style, "none");

    // Another command rewrites SKILL.md, build.md (which names it) and the record.
    const auto second = age(skills);
    // The files are aged again first, since the install before renewed some of them and their
    // times would no longer tell the two apart.
    EXPECT_TRUE(SkillText::install("/opt/my tools/korvanta", skills, DesignSkill::none(), claude));
    // A command with a space is put in single quotes where the text shows it to a shell, while the
    // record below keeps it bare.
    EXPECT_NE(test::readFile(folder / "build.md").find("'/opt/my tools/korvanta' build"), std::string::npos);
    EXPECT_GT(stamp(folder / "build.md"), second);
    EXPECT_GT(stamp(folder / "SKILL.md"), second);
    EXPECT_EQ(stamp(folder / "styles" / "mascot.md"), second);
    EXPECT_EQ(SkillText::record(skills)->command, "/opt/my tools/korvanta");
}

// Claude Code reads its skills in its configuration folder, which CLAUDE_CONFIG_DIR of the login
// environment moves, and Codex in its home, which CODEX_HOME moves. Each takes the value as it
// stands (tried with Claude Code 2.1.351 and Codex 0.177.3): nothing trimmed, a "~" no home folder
// (a quoted "~/x" in a shell profile reaches them so), a relative value a folder of its own in
// every folder the agent starts in, so the skill has no one place there.
TEST_F(SkillInstallTests, EachAgentsSkillsFolderFollowsItsVariableAsTheAgentReadsIt) {
    const std::string homeText = home.path().string();
    struct Case {
        // No value leaves the variable out of the environment, which is a different input from an
        // empty one, though both must lead to the usual folder.
        std::optional<std::string> value;
        fs::path folder;
        // Empty when the folder is not absolute, so that there is no one place to install to.
        std::optional<fs::path> skills;
    };
    for (const SkillHarness harness : {claude, codex}) {
        const std::string variable = harness == claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME";
        const fs::path usual = home / (harness == claude ? ".claude" : ".codex");
        // The value is not trimmed: a leading space turns " /srv/agent" into a relative path,
        // while "/srv/agent \n" stays absolute and keeps its space and line break within the
        // folder name. "~" is treated like other relative names and not expanded.
        const Case cases[] = {
            {std::nullopt, usual, usual / "skills"},
            {"", usual, usual / "skills"},
            {"/srv/agent config", "/srv/agent config", "/srv/agent config/skills"},
            {"/srv/agent/", "/srv/agent/", "/srv/agent/skills"},
            {"~", "~", std::nullopt},
            {"~/conf/agent", "~/conf/agent", std::nullopt},
            {"~other/agent", "~other/agent", std::nullopt},
            {"agent-config", "agent-config", std::nullopt},
            {"./agent", "./agent", std::nullopt},
            {"../agent", "../agent", std::nullopt},
            {" /srv/agent", " /srv/agent", std::nullopt},
            {"/srv/agent \n", "/srv/agent \n", "/srv/agent \n/skills"},
        };
        for (const Case& c : cases) {
            // Names the variable and value in a failure, as the same lines run for both agents and
            // each case.
            SCOPED_TRACE(variable + "=" + c.value.value_or("(unset)"));
            Environment environment{{"HOME", homeText}};
            if (c.value) {
                environment[variable] = *c.value;
            }
            EXPECT_EQ(harness == claude ? SkillHarness::claudeConfigDir(environment) : SkillHarness::codexHome(environment),
                      c.folder);
            EXPECT_EQ(harness.defaultSkillsDir(environment), c.skills);
            // The reason and the folder exclude each other: a text is given exactly when no folder
            // can be named.
            EXPECT_EQ(harness.unplacedReason(environment).empty(), c.skills.has_value());
            // The other agent's folder is its own either way.
            const SkillHarness other = harness == claude ? codex : claude;
            // Only the variable of the agent under test is set, so the other must still find its
            // usual folder under HOME.
            EXPECT_EQ(other.defaultSkillsDir(environment),
                      home / (harness == claude ? ".codex" : ".claude") / "skills");
        }
    }
    // Used again at the end of this test, where Claude Code without a folder meets Codex with a
    // linked one.
    const Environment relative{{"HOME", homeText}, {"CLAUDE_CONFIG_DIR", "claude-config"}};
    EXPECT_EQ(claude.unplacedReason(relative),
              "CLAUDE_CONFIG_DIR (\"claude-config\") is not an absolute path: Claude Code reads it from each folder it "
              "starts in, so the design skill has no one folder to go to. Set CLAUDE_CONFIG_DIR to an absolute path, or "
              "leave it unset.");
    // A leading "~" adds the remark on shell quoting, which the plain relative value above does
    // not get.
    EXPECT_EQ(codex.unplacedReason({{"HOME", homeText}, {"CODEX_HOME", "~/.codex"}}),
              "CODEX_HOME (\"~/.codex\") is not an absolute path: Codex reads it from each folder it starts in, taking "
              "the leading \"~\" for a folder named \"~\" (a shell puts the home folder in its place only outside "
              "quotes), so the design skill has no one folder to go to. Set CODEX_HOME to an absolute path, or leave it "
              "unset.");

    // The environment given decides, not this process's.
    test::ScopedEnv variable("CLAUDE_CONFIG_DIR", "/elsewhere");
    // HOME is the one variable passed in, so the value set in this process must have no effect.
    EXPECT_EQ(claude.defaultSkillsDir({{"HOME", homeText}}), home / ".claude" / "skills");

    // Codex is told apart from Claude Code by the folder Claude Code reads.
    fs::create_directories(home / "claude-config" / "skills");
    fs::create_directories(home / ".codex");
    fs::create_directory_symlink(home / "claude-config" / "skills", home / ".codex" / "skills");
    // Codex's skills folder is a link to the one Claude Code reads here, so one install serves
    // both and Codex is left out.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}, {"CLAUDE_CONFIG_DIR", (home / "claude-config").string()}}),
              std::vector<SkillHarness>{claude});
    // Without the variable Claude Code reads .claude/skills, which the link does not lead to, so
    // Codex counts as separate again.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}}), (std::vector<SkillHarness>{claude, codex}));
    // With a relative value Claude Code has no skills folder to compare with, so Codex cannot be
    // the same one and both are listed.
    EXPECT_EQ(SkillHarness::defaults(relative), (std::vector<SkillHarness>{claude, codex}));
}

TEST_F(SkillInstallTests, CodexGetsItsNoteAppended) {
    const fs::path codexSkills = home / ".codex" / "skills";
    EXPECT_TRUE(SkillText::install("korvanta", codexSkills, DesignSkill::adaptive(), codex));
    const std::string text = test::readFile(codexSkills / "korvanta" / "SKILL.md");
    const std::string rendered = SkillText::rendered("korvanta", codexSkills, DesignSkill::adaptive());
    std::string base = rendered;
    // The rendered text may end in line breaks or spaces. They are taken off here so that the
    // expected file has exactly one empty line before the note, however the template ends.
    while (!base.empty() && (base.back() == '\n' || base.back() == ' ')) {
        base.pop_back();
    }
    EXPECT_EQ(text, base + "\n\n" + SkillHarness::codexNote() + "\n");
    // Pins the length in bytes, so an edit to the note shows up here and the number has to change
    // with it.
    EXPECT_EQ(SkillHarness::codexNote().size(), 956u);
}

TEST_F(SkillInstallTests, RecordRewrittenForANewVersionWithoutWritingFiles) {
    EXPECT_TRUE(SkillText::install("korvanta", skills, DesignSkill::adaptive(), claude));
    // The record alone is made older; the skill files stay as installed, which is why the install
    // below finds nothing to write among them.
    SkillRecord old = *SkillText::record(skills);
    old.version = "0.8.8";
    old.installed = *StateCoding::parseDate("2026-01-01T00:00:00Z");
    SkillText::writeRecord(old, skills);
    // False although the record is rewritten: the result speaks of the skill files only, so a
    // caller cannot learn from it that the version moved.
    EXPECT_FALSE(SkillText::install("korvanta", skills, DesignSkill::adaptive(), claude));
    const SkillRecord now = *SkillText::record(skills);
    EXPECT_EQ(now.version, "0.8.9");
    // The date is renewed with the version, unlike in a repeated install of the same version,
    // which leaves the record untouched.
    EXPECT_NE(now.installed, old.installed);

    // A broken record is rewritten too.
    test::writeFile(SkillText::recordURL(skills), "{\"version\": \"0.8.9\", \"style\":");
    // JSON cut off in the middle reads as no record rather than throwing, which lets the next
    // install replace it.
    EXPECT_EQ(SkillText::record(skills), std::nullopt);
    EXPECT_FALSE(SkillText::install("korvanta", skills, DesignSkill::adaptive(), claude));
    EXPECT_EQ(SkillText::record(skills)->version, "0.8.9");
}

TEST_F(SkillInstallTests, AFallbackWritesNothing) {
    try {
        // The pick names a file that does not exist. Its text is needed for SKILL.md, so the
        // install has to fail instead of falling back to another skill.
        SkillText::install("korvanta", skills, DesignSkill::file(home / "gone.md"), claude);
        FAIL() << "installed a missing file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::notFound);
        EXPECT_EQ(error.message(), (home / "gone.md").string() + " is missing");
    }
    // The failure comes before the first write: not even the folder is left behind, and no
    // half-made install could be taken for a real one.
    EXPECT_FALSE(fs::exists(skills / "korvanta"));
}

TEST_F(SkillInstallTests, RecordFormsReadBack) {
    struct Case {
        const char* style;
        // What the style text itself reads back as, empty when it is not understood.
        std::optional<DesignSkill> skill;
        // What the user is offered: the skill above, or adaptive where the text gives none.
        DesignSkill pick;
    };
    // Style names must match exactly, so "Mascot" and "style:mascot" are not understood. A "file:"
    // form reads back although /gone/mine.md does not exist, since reading the record does not
    // look for the file.
    const Case cases[] = {
        {"adaptive", DesignSkill::adaptive(), DesignSkill::adaptive()},
        {"none", DesignSkill::none(), DesignSkill::none()},
        {"glass-and-chrome", DesignSkill::style(DesignStyle::Case::glassAndChrome),
         DesignSkill::style(DesignStyle::Case::glassAndChrome)},
        {"file:/gone/mine.md", DesignSkill::file("/gone/mine.md"), DesignSkill::file("/gone/mine.md")},
        {"style:mascot", std::nullopt, DesignSkill::adaptive()},
        {"Mascot", std::nullopt, DesignSkill::adaptive()},
    };
    fs::create_directories(skills / "korvanta");
    // The folder exists but holds no record yet, which gives the same pick as a record that is not
    // understood.
    EXPECT_EQ(SkillText::defaultPick(skills), DesignSkill::adaptive());
    for (const Case& c : cases) {
        SkillRecord record{"0.8.9", c.style, "korvanta", StateCoding::now()};
        EXPECT_EQ(record.skill(), c.skill) << c.style;
        SkillText::writeRecord(record, skills);
        // The whole record is compared, date included, so the time from StateCoding::now() must
        // come through writing and reading unchanged.
        EXPECT_EQ(SkillText::record(skills), record) << c.style;
        EXPECT_EQ(SkillText::defaultPick(skills), c.pick) << c.style;
    }
    EXPECT_EQ(SkillRecord::styleName(DesignSkill::file("/a b/c.md")), "file:/a b/c.md");
    EXPECT_EQ(SkillRecord::styleName(DesignSkill::style(DesignStyle::Case::mascot)), "mascot");

    // Fractional seconds read; a missing key does not.
    test::writeFile(SkillText::recordURL(skills),
                    R"({"command":"korvanta","installed":"2026-03-01T12:00:10.250Z","style":"none","version":"0.8"})");
    EXPECT_EQ(SkillText::record(skills)->version, "0.8");
    test::writeFile(SkillText::recordURL(skills), R"({"command":"korvanta","style":"none","version":"0.8.9"})");
    // The date is the key left out here. A record counts only when complete; the other three are
    // not enough.
    EXPECT_EQ(SkillText::record(skills), std::nullopt);
}

TEST_F(SkillInstallTests, RefreshesOnlyAnOlderInstallReachedByTheBareName) {
    // This tool, reached as "korvanta" through a link on the search path.
    fs::create_directories(home / "tool");
    fs::create_directories(home / "bin");
    const fs::path tool = home / "tool/korvanta";
    test::writeFile(tool, "#!/bin/sh\n");
    fs::permissions(tool, fs::perms::owner_all);
    // The name on the search path and the tool's own path differ as text, so the two match only by
    // the file the link leads to.
    fs::create_symlink(tool, home / "bin/korvanta");
    const std::string path = (home / "bin").string();

    struct Case {
        const char* why;
        // No value stands for an install without a record.
        std::optional<std::string> version;
        const char* style;
        bool removeSkill;
        std::optional<std::string> searchPath;
        bool refreshed;
    };
    // Each case that is not refreshed breaks one condition and keeps the others. "0.8" reads as
    // 0.8.0 and so counts as older than 0.8.9, while "soon" cannot be compared and is left alone.
    const Case cases[] = {
        {"older, reached by name", "0.8.8", "mascot", false, path, true},
        {"written as 0.8", "0.8", "none", false, path, true},
        {"same version", "0.8.9", "mascot", false, path, false},
        {"newer version", "0.9.0", "mascot", false, path, false},
        {"unparsable version", "soon", "mascot", false, path, false},
        {"style does not read back", "0.8.8", "style:mascot", false, path, false},
        {"SKILL.md gone", "0.8.8", "mascot", true, path, false},
        {"not on the search path", "0.8.8", "mascot", false, std::string("/usr/bin"), false},
        {"no record", std::nullopt, "mascot", false, path, false},
    };
    for (const Case& c : cases) {
        // Starts each case from nothing, so that a refresh in one cannot leave files or a record
        // for the next.
        fs::remove_all(skills);
        SkillText::install("/old/korvanta", skills, DesignSkill::adaptive(), claude);
        if (c.version) {
            // Replaces the record of the install above, which carries the current version, with
            // the one under test.
            SkillText::writeRecord(SkillRecord{*c.version, c.style, "/old/korvanta", StateCoding::now()}, skills);
        } else {
            fs::remove(SkillText::recordURL(skills));
        }
        if (c.removeSkill) {
            fs::remove(SkillText::installedURL(skills));
        }
        // Called with the tool's real path, not the link; the search path then tells whether the
        // bare name reaches that same file.
        EXPECT_EQ(SkillText::refreshIfOlder(tool, c.searchPath, skills, claude), c.refreshed) << c.why;
        auto record = SkillText::record(skills);
        if (c.refreshed) {
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->version, "0.8.9") << c.why;
            // The refresh swaps the old path for the bare name, while the style picked earlier is
            // kept.
            EXPECT_EQ(record->command, "korvanta") << c.why;
            EXPECT_EQ(record->style, c.style) << c.why;
        } else if (record) {
            // An install that is not refreshed must keep its command. Where the record was removed
            // there is nothing to look at, and the checks are passed over.
            EXPECT_EQ(record->command, "/old/korvanta") << c.why;
        }
    }
}

TEST_F(SkillInstallTests, ServesCodexOnlyWhenItsHomeHasAFolderOfItsOwn) {
    const std::string homeText = home.path().string();
    // Claude Code is served even though its folder does not exist yet; Codex has to have a home
    // first.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}}), std::vector<SkillHarness>{claude});

    fs::create_directories(home / ".codex");
    // The home folder alone is enough: it needs no skills folder inside.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}}), (std::vector<SkillHarness>{claude, codex}));

    fs::create_directories(skills);
    fs::create_directory_symlink(skills, home / ".codex" / "skills");
    // The link makes both agents read one folder. Installing for Codex too would write its version
    // of SKILL.md, with the note appended, over that of Claude Code.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}}), std::vector<SkillHarness>{claude});
    EXPECT_TRUE(SkillHarness::isClaudeFolder(home / ".codex" / "skills", skills));

    fs::create_directories(home / "elsewhere");
    const Environment custom{{"HOME", homeText}, {"CODEX_HOME", (home / "elsewhere").string()}};
    EXPECT_EQ(codex.defaultSkillsDir(custom), home / "elsewhere" / "skills");
    EXPECT_EQ(claude.defaultSkillsDir(custom), skills);
    // CODEX_HOME moves the comparison as well: the link in .codex no longer counts, and Codex is
    // served in its own folder.
    EXPECT_EQ(SkillHarness::defaults(custom), (std::vector<SkillHarness>{claude, codex}));
    EXPECT_FALSE(SkillHarness::isClaudeFolder(home / "elsewhere" / "skills", skills));
    // A relative home lies in each folder Codex starts in: Codex is served, and told why it has
    // no skills folder, whether or not such a folder lies here.
    EXPECT_EQ(SkillHarness::defaults({{"HOME", homeText}, {"CODEX_HOME", "~/elsewhere"}}),
              (std::vector<SkillHarness>{claude, codex}));

    EXPECT_EQ(claude.displayName(), "Claude Code");
    EXPECT_EQ(codex.rawValue(), "codex");
    EXPECT_EQ(SkillHarness::fromRawValue("claude"), claude);
    // Raw values match by exact case, so the capital C makes this one unknown.
    EXPECT_EQ(SkillHarness::fromRawValue("Codex"), std::nullopt);
    // Claude Code's text passes through unchanged, down to the space before the line break,
    // whereas Codex's is trimmed at its end before the note is added.
    EXPECT_EQ(claude.skillText("same text \n"), "same text \n");
}

} // namespace
} // namespace korvanta
