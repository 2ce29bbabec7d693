/*
 * Checks how SkillState reports the installed skill for each agent as missing, outdated or
 * current, and the sentence it makes of that. The fixture builds a private home folder, and tests
 * write a SKILL.md and a version record into it, then read the state again after each change.
 * Steps within a test build on the files left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/StateCoding.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillState.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

using Status = SkillState::Agent::Status;

// Member order matters: home must exist before the two members that take its path, and it is
// destroyed after them. HOME is set both in the process and in the map handed to read.
class SkillStateTests : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    Environment environment{{"HOME", home.path().string()}};

    // An installation as the tool leaves it: SKILL.md and a record of the given version.
    void installed(const fs::path& skills, std::optional<std::string> version) {
        fs::create_directories(skills / "korvanta");
        test::writeFile(SkillText::installedURL(skills), "skill\n");
        // With no version, no record is written, but one left by an earlier call stays.
        if (version) {
            SkillText::writeRecord(SkillRecord{*version, "adaptive", "korvanta", StateCoding::now()}, skills);
        }
    }
};

TEST_F(SkillStateTests, ReadsEachAgentsInstallAgainstTheToolVersion) {
    const fs::path claude = home / ".claude/skills";
    const fs::path codex = home / ".codex/skills";
    const KorvantaVersion tool = KorvantaVersion::current();

    // Codex is absent from the list until its folder exists, so a user without it is not told that
    // something is missing.
    SkillState state = SkillState::read(tool, environment);
    EXPECT_EQ(state.agents, (std::vector<SkillState::Agent>{{"Claude Code", Status::missing}}));
    EXPECT_EQ(state.detail(), "Not installed for Claude Code.");

    // The tool's own version must lie above 0.8.5 and not above 0.8.9 for the expectations in this
    // test to hold.
    installed(claude, "0.8.9");
    state = SkillState::read(tool, environment);
    EXPECT_TRUE(state.isCurrent());
    EXPECT_EQ(state.detail(), "Installed for Claude Code.");

    fs::create_directories(home / ".codex");
    installed(codex, "0.8.5");
    state = SkillState::read(tool, environment);
    EXPECT_EQ(state.agents, (std::vector<SkillState::Agent>{{"Claude Code", Status::current}, {"Codex", Status::outdated}}));
    EXPECT_FALSE(state.isCurrent());
    EXPECT_EQ(state.detail(), "Out of date for Codex.");

    // SKILL.md is still there, but without a record its version is unknown, so it counts as
    // missing and not as outdated.
    fs::remove(SkillText::recordURL(claude));
    EXPECT_EQ(SkillState::read(tool, environment).detail(), "Not installed for Claude Code. Out of date for Codex.");

    // A record whose version can't be parsed is treated like no record.
    installed(claude, "soon");
    EXPECT_EQ(SkillState::read(tool, environment).agents[0].status, Status::missing);
    // An install newer than the tool counts as current. Read as tool 0.9.1 below, the 0.9.0
    // install becomes outdated while 0.9.1 stays current.
    installed(claude, "0.9.0");
    installed(codex, "0.9.1");
    state = SkillState::read(tool, environment);
    EXPECT_EQ(state.detail(), "Installed for Claude Code and Codex.");
    EXPECT_EQ(SkillState::read(*KorvantaVersion::parse("0.9.1"), environment).detail(), "Out of date for Claude Code.");

    // A record without SKILL.md counts as missing.
    fs::remove(SkillText::installedURL(codex));
    EXPECT_EQ(SkillState::read(tool, environment).agents[1].status, Status::missing);

    // CODEX_HOME moves where Codex's skill is looked for.
    fs::create_directories(home / "codex-home");
    // The older ~/.codex/skills install has just lost its SKILL.md, so a good result can come only
    // from the moved folder.
    installed(home / "codex-home/skills", "0.8.9");
    Environment moved = environment;
    moved["CODEX_HOME"] = (home / "codex-home").string();
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Installed for Claude Code and Codex.");
}

// The skill counts as installed for Claude Code only in the folder Claude Code reads, which
// CLAUDE_CONFIG_DIR moves; with a relative value (a leading "~" too) it has none.
TEST_F(SkillStateTests, ClaudeCodesInstallIsLookedForInItsConfigurationFolder) {
    const KorvantaVersion tool = KorvantaVersion::current();
    installed(home / ".claude/skills", "0.8.9");
    Environment moved = environment;
    moved["CLAUDE_CONFIG_DIR"] = (home / "claude-config").string();
    // The install in ~/.claude/skills is still complete, yet it no longer counts once the variable
    // points elsewhere.
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Not installed for Claude Code.");
    installed(home / "claude-config/skills", "0.8.9");
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Installed for Claude Code.");
    moved["CLAUDE_CONFIG_DIR"] = "claude-config";
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Not installed for Claude Code.");
    // Quoted in a shell profile, "~/claude-config" reaches Claude Code as it stands: a folder
    // named "~" in each folder it starts in, never the home folder's claude-config.
    moved["CLAUDE_CONFIG_DIR"] = "~/claude-config";
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Not installed for Claude Code.");
    // An empty value acts as if the variable were unset, so the install in ~/.claude/skills is
    // found again.
    moved["CLAUDE_CONFIG_DIR"] = "";
    EXPECT_EQ(SkillState::read(tool, moved).detail(), "Installed for Claude Code.");
}

TEST_F(SkillStateTests, SentencesForEveryMix) {
    struct Case {
        std::vector<SkillState::Agent> agents;
        const char* detail;
        bool current;
    };
    // With no agents the sentence is empty and the state is current. Current agents are named only
    // when no agent needs attention: one outdated and one current give just "Out of date for
    // Claude Code." Missing agents come before outdated ones.
    const Case cases[] = {
        {{}, "", true},
        {{{"Claude Code", Status::current}}, "Installed for Claude Code.", true},
        {{{"Claude Code", Status::missing}, {"Codex", Status::missing}}, "Not installed for Claude Code and Codex.", false},
        {{{"Claude Code", Status::outdated}, {"Codex", Status::current}}, "Out of date for Claude Code.", false},
        {{{"Claude Code", Status::missing}, {"Codex", Status::outdated}},
         "Not installed for Claude Code. Out of date for Codex.", false},
    };
    for (const Case& c : cases) {
        SkillState state{c.agents};
        EXPECT_EQ(state.detail(), c.detail);
        EXPECT_EQ(state.isCurrent(), c.current) << c.detail;
    }
    // Three names take commas and a final "and", while two, as in the table above, are joined by
    // "and" alone.
    EXPECT_EQ(SkillState::listed({"A", "B", "C"}), "A, B, and C");
}

} // namespace
} // namespace korvanta
