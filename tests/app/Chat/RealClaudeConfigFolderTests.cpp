// Claude Code's configuration folder named by a CLAUDE_CONFIG_DIR that is no absolute path, as a
// login environment with `export CLAUDE_CONFIG_DIR="~/claude-config"` gives it (quoted, so no shell
// put the home folder in place of the "~"): the real Claude Code takes the value from the folder
// it starts in, the project's, keeping its settings, sessions and sign-in in
// <project>/~/claude-config, and the application reads it the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillState.hpp"
#include "core/Skill/SkillText.hpp"
#include "tests/app/Support/RealClaude.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using test::MessagesStandIn;
using Reply = test::MessagesStandIn::Reply;
using Row = test::ShownRow;

namespace {

class RealClaudeConfigFolder : public test::RealClaudeChatTest {
protected:
    RealClaudeConfigFolder() { configValue = "~/claude-config"; }

    void SetUp() override {
        RealClaudeChatTest::SetUp();
        // Nothing of these cases is replayed elsewhere.
        recording = false;
    }

    // Where Claude Code started in the project keeps its configuration.
    fs::path folder() const { return project / "~" / "claude-config"; }

    static bool has(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

} // namespace

// `korvanta install-skill` in that environment installs nothing and says why in words: the skill
// would have no one folder. Where the "~" read as the home folder would have put it, the real
// Claude Code does not look; it reads skills in the folder inside the project it starts in.
TEST_F(RealClaudeConfigFolder, TheSkillIsRefusedWithItsReason) {
    const Environment environment = login();
    const test::ToolRun install = test::ToolRun::run({"install-skill"}, project, environment);
    EXPECT_NE(install.status, 0) << install.out;
    EXPECT_NE(install.err.find("the design skill was not installed for Claude Code: CLAUDE_CONFIG_DIR "
                               "(\"~/claude-config\") is not an absolute path: Claude Code reads it from each folder "
                               "it starts in, taking the leading \"~\" for a folder named \"~\""),
              std::string::npos)
        << install.err;
    EXPECT_FALSE(fs::exists(home / "claude-config")) << "nothing went where the home folder's would be";
    EXPECT_FALSE(fs::exists(folder() / "skills"));
    EXPECT_EQ(SkillState::read(KorvantaVersion::current(), environment).detail(), "Not installed for Claude Code.");

    // How the real Claude Code reads the value.
    SkillText::install("korvanta", home / "claude-config" / "skills", DesignSkill::adaptive(), SkillHarness::Case::claude);
    model.script({Reply::says("Listed.")});
    EXPECT_FALSE(has(listedSkills(environment), "korvanta")) << "not in the home folder";
    fs::remove_all(home / "claude-config");
    SkillText::install("korvanta", folder() / "skills", DesignSkill::adaptive(), SkillHarness::Case::claude);
    model.script({Reply::says("Listed.")});
    EXPECT_TRUE(has(listedSkills(environment), "korvanta")) << "in the project's ~/claude-config";
}

// The chat's session lies where Claude Code keeps it; after a restart the chat finds it in its
// list, reads it back and resumes it.
TEST_F(RealClaudeConfigFolder, SessionsAreFoundAfterARestart) {
    model.script({Reply::says("The first answer."), Reply::says("The second answer.")});
    ASSERT_TRUE(turn("First question"));
    const std::string id = *session->sessionID();
    const fs::path transcript =
        folder() / "projects" / agent::ClaudeTranscript::folderName(project.string()) / (id + ".jsonl");
    EXPECT_TRUE(fs::is_regular_file(transcript)) << transcript;
    EXPECT_EQ(session->transcriptFile(), transcript);
    EXPECT_FALSE(fs::exists(home / "claude-config"));
    session->host()->terminate();
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr || !session->host()->isRunning(); }));

    auto chat = reopened(id);
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& summary : chat->sessions()) {
            if (summary.id == id) {
                return true;
            }
        }
        return false;
    }, 30000)) << "the chat lists " << chat->sessions().size() << " session(s)";
    session.swap(chat);
    chat.reset();
    const std::vector<std::string> shown = replies();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "The first answer."), shown.end());
    ASSERT_TRUE(turn("Second question"));
    EXPECT_EQ(session->sessionID(), id);
    ASSERT_EQ(model.turns().size(), 2u);
    EXPECT_NE(MessagesStandIn::conversationText(model.turns()[1]).find("The first answer."), std::string::npos);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "First question"},
        {Row::text, "The first answer."},
        {Row::user, "Second question"},
        {Row::text, "The second answer."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// The chat's answer to "/login" says where Claude Code keeps the sign-in, and its command, handed
// to a terminal whose own environment names another folder, signs in there: the real `claude auth
// login` sets up the chat's configuration folder, not the application's.
TEST_F(RealClaudeConfigFolder, TheSignInLandsWhereTheChatReadsIt) {
    const fs::path appHome = dir / "app-home";
    fs::create_directories(appHome);
    test::ScopedEnv ownHome("HOME", appHome.c_str());
    test::ScopedEnv ownConfig("CLAUDE_CONFIG_DIR", (dir / "app-config").c_str());
    test::ScopedEnv browser("BROWSER", "/bin/true");
    test::ScopedEnv updates("DISABLE_AUTOUPDATER", "1");
    test::ScopedEnv traffic("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    // The terminal: it runs the hand-over's script for two minutes at most (Claude Code's sign-in
    // waits for a code) and notes the process, which hands a signal on to it.
    const fs::path pid = dir / "terminal.pid";
    test::writeFile(dir / "terminal",
                    "#!/bin/sh\necho $$ > '" + pid.string() + "'\nexec timeout 120 /bin/sh \"$2\"\n");
    ::chmod((dir / "terminal").c_str(), 0755);
    test::ScopedEnv terminal("TERMINAL", (dir / "terminal").c_str());

    session->send("/login", {}, {});
    const auto notices = rowsOf<AgentRow::Kind::Notice>();
    ASSERT_EQ(notices.size(), 1u);
    const auto* answer = notices.front();
    EXPECT_NE(answer->text.find("Claude Code keeps the sign-in of this project's chats in " + folder().string()),
              std::string::npos)
        << answer->text;
    ASSERT_TRUE(answer->fix.has_value());
    EXPECT_EQ(answer->fix->command, "cd " + SkillText::shellQuoted(project.string()) + " && claude auth login");
    ASSERT_TRUE(answer->fix->terminal);
    TerminalHandOver::runFix(*session, *answer->fix);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(folder() / ".claude.json"); }, 60000))
        << "Claude Code's sign-in set up its folder in the project";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(pid) && !test::readFile(pid).empty(); }, 10000));
    ::kill(std::stoi(test::readFile(pid)), SIGTERM);
    EXPECT_FALSE(fs::exists(dir / "app-config"));
    EXPECT_FALSE(fs::exists(appHome / ".claude.json"));
    EXPECT_FALSE(fs::exists(appHome / ".claude"));
    EXPECT_FALSE(fs::exists(home / "claude-config"));
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "/login"},
        {Row::notice,
         "/login works on Claude Code's own screen, which a chat does not show. Run cd {project} && claude auth login "
         "in a terminal, then send your message again. CLAUDE_CONFIG_DIR (\"~/claude-config\") is not an absolute "
         "path, so Claude Code keeps the sign-in of this project's chats in {project}/~/claude-config.",
         "$ cd {project} && claude auth login"},
    }));
}

// A sign-in file in that folder is a secret like Claude Code's own in the home folder: the model
// asks to read it, the chat asks the user, who says no, and nothing of it reaches the model.
TEST_F(RealClaudeConfigFolder, TheSignInFileAsks) {
    const std::string secret = "KORVANTA-E2E-SIGN-IN-3c7a51";
    test::writeFile(folder() / ".credentials.json", "{\"korvanta-lane\": \"" + secret + "\"}\n");
    model.script({Reply::toolUse("Read", {{"file_path", (folder() / ".credentials.json").string()}}),
                  Reply::says("Done.")});
    session->send("Read the sign-in", {}, {});
    const PermissionCard* card = waitForCard();
    ASSERT_NE(card, nullptr) << "the read went ahead without a card";
    session->answer(card->request.requestID, PermissionCard::Answer::denied);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(model.received(secret)) << "the sign-in reached the model";
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Read the sign-in"},
        {Row::tool, "✗ Read ~/claude-config/.credentials.json", "User declined"},
        {Row::permission, "Denied | Read  ~/claude-config/.credentials.json"},
        {Row::text, "Done."},
        {Row::footer, "{duration} · {cost}"},
    }));
}
