// What a chat offers when its agent is signed out, and its answers to the agent's own sign-in
// commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "app/Chat/AgentSignIn.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

TEST(AgentSignIn, SignedOutFailuresAreToldFromOthers) {
    struct Case {
        const char* text;
        bool signedOut;
    };
    const Case cases[] = {
        {"Not logged in \u00B7 Please run /login", true},
        {"Invalid API key \u00B7 Please run /login", true},
        {"OAuth token has expired. Please obtain a new token or refresh your existing token.", true},
        {"unexpected status 401 Unauthorized: Missing bearer or basic authentication in header", true},
        {"Your access token could not be refreshed because your refresh token was already used. Please log in again.",
         true},
        {"Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", true},
        {"Codex could not reach its service: no network connection", false},
        {"API Error: 529 Overloaded", false},
        {"Quota exceeded", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentSignIn::signedOut(c.text), c.signedOut) << c.text;
    }
}

TEST(AgentSignIn, TheCommandNamesTheAgentAsTheUserTypesIt) {
    test::TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path own = dir / "home" / "My Tools";
    test::writeFile(bin / "claude", "#!/bin/sh\n");
    test::writeFile(own / "claude", "#!/bin/sh\n");
    test::writeFile(bin / "codex", "#!/bin/sh\n");
    for (const auto& file : {bin / "claude", own / "claude", bin / "codex"}) {
        fs::permissions(file, fs::perms::owner_all);
    }
    const Environment login{{"PATH", bin.string() + ":/usr/bin:/bin"}, {"HOME", (dir / "home").string()}};
    test::ScopedEnv terminal{"TERMINAL", (dir / "no-terminal").c_str()};

    const fs::path project = "/work/Weather";
    // The claude on the search path is the located one: its bare name. The terminal runs it with
    // the chat's configuration folder (none here: the usual one), whatever its own environment
    // names.
    EXPECT_EQ(AgentSignIn::fix(agent::Harness::claude, {bin / "claude", login}, project),
              (TerminalFix{"claude auth login", "CLAUDE_CONFIG_DIR='' exec '" + (bin / "claude").string() + "' auth login",
                           false}));
    // Another one comes first on the path: its path, under the home folder as ~/, quoted.
    EXPECT_EQ(AgentSignIn::fix(agent::Harness::claude, {own / "claude", login}, project).command,
              "~/'My Tools/claude' auth login");
    EXPECT_EQ(AgentSignIn::signOut(agent::Harness::codex, {bin / "codex", login}, project).command, "codex logout");
    EXPECT_EQ(AgentSignIn::fix(agent::Harness::codex, {bin / "codex", login}, project).run,
              "CODEX_HOME='' exec '" + (bin / "codex").string() + "' login");
    // A quote in the path stays inside the script's quoting.
    EXPECT_EQ(AgentSignIn::fix(agent::Harness::codex, {fs::path("/opt/it's/codex"), login}, project).run,
              "CODEX_HOME='' exec '/opt/it'\\''s/codex' login");
}

// Where the login environment moves the agent's folder, the sign-in goes there: the terminal runs
// the agent with the chat's value; a value that is no absolute path (a quoted "~/…" too) names a
// folder in the project folder, where the chat starts the agent, so the command goes there first
// and the answer says where the sign-in is kept.
TEST(AgentSignIn, TheSignInGoesWhereTheChatsAgentReadsIt) {
    const fs::path claude = "/opt/claude/bin/claude";
    const fs::path project = "/work/Wind & Weather";
    const Environment absolute{{"PATH", "/usr/bin"}, {"CLAUDE_CONFIG_DIR", "/srv/claude it's"}};
    const TerminalFix moved = AgentSignIn::fix(agent::Harness::claude, {claude, absolute}, project);
    EXPECT_EQ(moved.command, "/opt/claude/bin/claude auth login");
    EXPECT_EQ(moved.run, "CLAUDE_CONFIG_DIR='/srv/claude it'\\''s' exec '/opt/claude/bin/claude' auth login");

    const Environment tilde{{"PATH", "/usr/bin"}, {"CLAUDE_CONFIG_DIR", "~/claude-config"}};
    const TerminalFix relative = AgentSignIn::fix(agent::Harness::claude, {claude, tilde}, project);
    EXPECT_EQ(relative.command, "cd '/work/Wind & Weather' && /opt/claude/bin/claude auth login");
    EXPECT_EQ(relative.run, "CLAUDE_CONFIG_DIR='~/claude-config' exec '/opt/claude/bin/claude' auth login");
    const auto answer = AgentSignIn::slashCommand(agent::Harness::claude, "/login", CLIInstall{claude, tilde}, project);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "/login works on Claude Code's own screen, which a chat does not show. Run cd '/work/Wind & "
                            "Weather' && /opt/claude/bin/claude auth login in a terminal, then send your message again. "
                            "CLAUDE_CONFIG_DIR (\"~/claude-config\") is not an absolute path, so Claude Code keeps the "
                            "sign-in of this project's chats in /work/Wind & Weather/~/claude-config.");
    EXPECT_EQ(answer->fix, relative);

    const Environment codexHome{{"PATH", "/usr/bin"}, {"CODEX_HOME", "codex-home"}};
    const auto logout = AgentSignIn::slashCommand(agent::Harness::codex, "/logout", CLIInstall{"/opt/codex", codexHome},
                                                  project);
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->text, "/logout works on Codex's own screen, which a chat does not show. Run cd '/work/Wind & "
                            "Weather' && /opt/codex logout in a terminal. CODEX_HOME (\"codex-home\") is not an absolute "
                            "path, so Codex keeps the sign-in of this project's chats in /work/Wind & Weather/codex-home.");
}

TEST(AgentSignIn, TheAgentsOwnSignInCommandsAreAnsweredWithWhatToRun) {
    test::TempDir dir;
    test::writeFile(dir / "codex", "#!/bin/sh\n");
    fs::permissions(dir / "codex", fs::perms::owner_all);
    const CLIInstall codex{dir / "codex", {{"PATH", dir.path().string()}}};
    auto login = AgentSignIn::slashCommand(agent::Harness::codex, "  /LOGIN \n", codex, "/work/Weather");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->text, "/login works on Codex's own screen, which a chat does not show. Run codex login in a "
                           "terminal, then send your message again.");
    ASSERT_TRUE(login->fix);
    EXPECT_EQ(login->fix->command, "codex login");
    auto logout = AgentSignIn::slashCommand(agent::Harness::claude, "/logout", std::nullopt, "/work/Weather");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->text, "/logout works on Claude Code's own screen, which a chat does not show. Run claude auth "
                            "logout in a terminal.");
    EXPECT_EQ(logout->fix, std::nullopt) << "no located program, no command to run";
    for (const char* other : {"/login now", "/compact", "please /login", "login", ""}) {
        EXPECT_EQ(AgentSignIn::slashCommand(agent::Harness::claude, other, codex, "/work/Weather"), std::nullopt) << other;
    }
}
