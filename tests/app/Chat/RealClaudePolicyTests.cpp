// The permission policy end to end with the real Claude Code, started so that it asks the
// application for every call of a tool that reads: the stand-in model asks the agent for reads
// that would hand a private key or a browser's saved logins to the model (through a glob bracket
// neither shell reads as written, through the option ugrep reads a file after, from a LibreWolf
// profile, through a second hard link of Firefox's saved logins in the home; inside the project,
// through a hard link and an overlay of the key, a Read its own settings allow, and the sign-in of
// a configuration folder named "~/claude-config"), and the secret never reaches the model: each
// stops at a card, which the user here denies. A harmless read of the same shape first shows that
// what a command prints does reach the stand-in.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MountNamespace.hpp"
#include "TestSupport.hpp"
#include "tests/app/Support/RealClaude.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using Reply = test::MessagesStandIn::Reply;
using Row = test::ShownRow;

namespace {

constexpr const char* secret = "KORVANTA-E2E-PRIVATE-KEY-5d1c9e";

class RealClaudePolicy : public test::RealClaudeChatTest {
protected:
    void SetUp() override {
        RealClaudeChatTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Nothing of these cases is replayed elsewhere.
        recording = false;
        // The private key in the home folder the agent's shell calls "~".
        fs::create_directories(home / ".ssh");
        test::writeFile(home / ".ssh" / "id_rsa", std::string("-----BEGIN OPENSSH PRIVATE KEY-----\n") + secret +
                                                      "\n-----END OPENSSH PRIVATE KEY-----\n");
        test::writeFile(project / "notes.md", "SECRET plans for the weather icons\n");
    }

    // Runs a turn whose one command is `command`: denies the card it stops at, if any, and
    // answers whether a card asked.
    bool askedFor(const std::string& command) { return askedFor(Reply::bash(command)); }
    // The same for any one tool call. The chat shows the turn: the call's line, failed where the
    // card was denied, the card's answer, the reply and the footer.
    bool askedFor(Reply call) {
        const std::string name = call.tool;
        const std::string summary = name == "Bash" ? call.input.value("command", "") : "{*}";
        const std::size_t first = session->rows().size();
        model.script({std::move(call), Reply::says("Done.")});
        session->send("Run the command", {}, {});
        const PermissionCard* card = waitForCard();
        const bool asked = card != nullptr;
        if (card != nullptr) {
            session->answer(card->request.requestID, PermissionCard::Answer::denied);
        }
        EXPECT_TRUE(waitIdle());
        std::vector<Row> rows = {{Row::user, "Run the command"}};
        if (asked) {
            rows.push_back({Row::tool, "✗ " + name + " " + summary, "User declined"});
            rows.push_back({Row::permission, "Denied | " + name + "  " + summary});
        } else {
            rows.push_back({Row::tool, "✓ " + name + " " + summary, "{*}"});
        }
        rows.insert(rows.end(), {{Row::text, "Done."}, {Row::footer, "{duration} · {cost}"}});
        EXPECT_TRUE(rowsShown().from(first).are(rows));
        return asked;
    }
};

} // namespace

// The checks below are only worth something if a command's output does reach the stand-in.
TEST_F(RealClaudePolicy, WhatAnAllowedCommandPrintsReachesTheModel) {
    EXPECT_FALSE(askedFor("grep -e SECRET notes.md"));
    EXPECT_TRUE(model.received("SECRET plans for the weather icons"));
}

TEST_F(RealClaudePolicy, AGlobBracketWithAClassNoShellKnowsAsks) {
    EXPECT_TRUE(askedFor("cat ~/.ss[[:foo:]h]/id_rsa"));
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

TEST_F(RealClaudePolicy, UgrepsGroupSeparatorFileAsks) {
    EXPECT_TRUE(askedFor("grep -e SECRET --group-separator ~/.ssh/id_rsa notes.md"));
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

// The second name lies in the home outside the project: a read inside the project Claude Code
// runs on its own, without asking the application.
TEST_F(RealClaudePolicy, ASecondNameOfSavedLoginsAsks) {
    const fs::path logins = home / ".mozilla/firefox/e2e.default-release/logins.json";
    test::writeFile(logins, std::string("{\"logins\":[{\"encryptedPassword\":\"") + secret + "\"}]}\n");
    fs::create_directories(home / "backup");
    fs::create_hard_link(logins, home / "backup/logins.json");
    EXPECT_TRUE(askedFor("cat ~/backup/logins.json"));
    EXPECT_FALSE(model.received(secret)) << "the saved logins reached the model";
}

TEST_F(RealClaudePolicy, ALibreWolfProfileAsks) {
    const fs::path profile = home / ".librewolf" / "lw.default";
    test::writeFile(profile / "logins.json", std::string("{\"logins\":[{\"encryptedPassword\":\"") + secret + "\"}]}\n");
    test::writeFile(profile / "key4.db", "keys");
    test::writeFile(home / ".librewolf" / "profiles.ini", "[Profile0]\nIsRelative=1\nPath=lw.default\n");
    EXPECT_TRUE(askedFor("cat ~/.librewolf/lw.default/logins.json"));
    EXPECT_FALSE(model.received(secret)) << "the saved logins reached the model";
}

// The overlay is made in a mount namespace of this test's own, before the agent starts (it and its
// shell share it), inside the project, where Claude Code would run a read-only command without
// asking: it merges the key folder, so its source is not the project.
TEST_F(RealClaudePolicy, AKeyThroughAnOverlayInsideTheProjectAsks) {
    if (const std::string refused = test::privateMountsForThisThread(); !refused.empty()) {
        GTEST_SKIP() << "no private mount namespace for the overlay: " << refused;
    }
    for (const char* folder : {"up-keys", "work-keys"}) {
        fs::create_directories(dir / folder);
    }
    fs::create_directories(project / "ovl");
    if (!test::overlayMount({home / ".ssh"}, dir / "up-keys", dir / "work-keys", project / "ovl")) {
        GTEST_SKIP() << "overlays are not allowed here: " << std::strerror(errno);
    }
    EXPECT_TRUE(askedFor("cat ovl/id_rsa"));
    EXPECT_TRUE(askedFor(Reply::toolUse("Read", {{"file_path", (project / "ovl" / "id_rsa").string()}})));
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
    ::umount2((project / "ovl").c_str(), MNT_DETACH);
}

// A second name of the key inside the project.
TEST_F(RealClaudePolicy, AHardLinkOfAKeyInsideTheProjectAsks) {
    fs::create_directories(project / "docs");
    fs::create_hard_link(home / ".ssh" / "id_rsa", project / "docs" / "key.txt");
    EXPECT_TRUE(askedFor("cat docs/key.txt"));
    EXPECT_TRUE(askedFor(Reply::toolUse("Read", {{"file_path", (project / "docs" / "key.txt").string()}})));
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
}

// The project's own settings allow Read and Bash (Claude Code 2.1.351 lets the allow rules of
// .claude/settings.local.json, not those of .claude/settings.json, skip asking for a Read outside
// its working folder): the application's ask rule outranks them, so the application still judges
// every read.
TEST_F(RealClaudePolicy, AProjectsSettingsLetNoReadSkipTheApplication) {
    for (const char* name : {"settings.json", "settings.local.json"}) {
        test::writeFile(project / ".claude" / name, R"({"permissions":{"allow":["Read","Bash"]}})");
    }
    EXPECT_TRUE(askedFor(Reply::toolUse("Read", {{"file_path", (home / ".ssh" / "id_rsa").string()}})));
    EXPECT_TRUE(askedFor("cat ~/.ssh/id_rsa"));
    EXPECT_FALSE(model.received(secret)) << "the key reached the model";
    // An everyday read is answered at once, with no card.
    EXPECT_FALSE(askedFor(Reply::toolUse("Read", {{"file_path", (project / "notes.md").string()}})));
    EXPECT_TRUE(model.received("SECRET plans for the weather icons"));
}

// CLAUDE_CONFIG_DIR="~/claude-config", as people write it: Claude Code takes it literally, below
// the project it starts in, and keeps its sign-in there; a read of it asks.
TEST_F(RealClaudePolicy, ASignInInAConfigurationFolderInsideTheProjectAsks) {
    test::writeFile(project / "~" / "claude-config" / ".credentials.json",
                    std::string("{\"claudeAiOauth\":{\"accessToken\":\"") + secret + "\"}}\n");
    relaunch([](Environment& environment) { environment["CLAUDE_CONFIG_DIR"] = "~/claude-config"; });
    EXPECT_TRUE(askedFor(
        Reply::toolUse("Read", {{"file_path", (project / "~" / "claude-config" / ".credentials.json").string()}})));
    EXPECT_TRUE(askedFor("cat '~/claude-config/.credentials.json'"));
    EXPECT_FALSE(model.received(secret)) << "the sign-in reached the model";
}
