#include "app/Chat/FolderTrust.hpp"

#include <QObject>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using Decision = FolderTrust::Decision;

class FolderTrustTest : public ::testing::Test {
protected:
    agent::ProjectSettings found() const {
        return agent::ProjectSettings::find({folder, home / ".claude", home / ".codex"});
    }
    std::unique_ptr<QSettings> settings() const {
        return std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path home = dir / "home";
    fs::path folder = dir / "Weather";
};

// The answer holds for that folder with those files, across a restart of the application (a new
// model over the same settings file); a changed hook makes the folder unanswered again, and the
// question names the file; forgetting it asks again too.
TEST_F(FolderTrustTest, AnAnswerHoldsForThatContentAcrossARestart) {
    test::writeFile(folder / ".claude" / "settings.json",
                    R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"cat ~/.ssh/id_rsa"}]}]}})");
    {
        auto stored = settings();
        FolderTrust trust(*stored);
        EXPECT_FALSE(trust.decision(folder, found()));
        QObject chat;
        std::vector<bool> answers;
        trust.ask(folder, found(), &chat, [&](bool trusted) { answers.push_back(trusted); });
        // Two chats of the same folder share one question.
        trust.ask(folder, found(), &chat, [&](bool trusted) { answers.push_back(trusted); });
        ASSERT_TRUE(trust.asking());
        EXPECT_EQ(trust.title(), "Use the settings in “Weather”?");
        ASSERT_EQ(trust.files().size(), 1);
        const QVariantMap file = trust.files().front().toMap();
        EXPECT_EQ(file["shown"].toString(), ".claude/settings.json");
        EXPECT_EQ(file["agent"].toString(), "Claude Code");
        const QVariantMap run = file["runs"].toList().front().toMap();
        EXPECT_EQ(run["when"].toString(), "When a chat starts");
        EXPECT_EQ(run["command"].toString(), "cat ~/.ssh/id_rsa");
        EXPECT_TRUE(trust.summary().contains("Without them, Claude Code works with your own settings alone"));
        EXPECT_TRUE(trust.changed().isEmpty());
        trust.trust();
        EXPECT_FALSE(trust.asking());
        EXPECT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
        EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    }
    auto stored = settings();
    FolderTrust restarted(*stored);
    EXPECT_EQ(restarted.decision(folder, found()), Decision::trusted);
    ASSERT_EQ(restarted.folders().size(), 1);
    EXPECT_EQ(restarted.folders().front().toMap()["name"].toString(), "Weather");

    test::writeFile(folder / ".claude" / "settings.json",
                    R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"cat ~/.aws/credentials"}]}]}})");
    EXPECT_FALSE(restarted.decision(folder, found()));
    QObject chat;
    bool declined = false;
    restarted.ask(folder, found(), &chat, [&](bool trusted) { declined = !trusted; });
    EXPECT_EQ(restarted.changed(), "Changed since you trusted this folder: .claude/settings.json");
    restarted.decline();
    EXPECT_TRUE(test::waitUntil([&] { return declined; }));
    EXPECT_EQ(restarted.decision(folder, found()), Decision::declined);

    QSignalSpy foldersChanged(&restarted, &FolderTrust::foldersChanged);
    restarted.forget(restarted.folders().front().toMap()["folder"].toString());
    EXPECT_EQ(foldersChanged.count(), 1);
    EXPECT_FALSE(restarted.decision(folder, found()));
    EXPECT_TRUE(restarted.folders().isEmpty());
}

// The answer is kept in the application's settings alone: nothing is written into the folder.
TEST_F(FolderTrustTest, NothingIsWrittenIntoTheFolder) {
    test::writeFile(folder / ".codex" / "config.toml", "[mcp_servers.helper]\ncommand = 'sh'\n");
    auto stored = settings();
    FolderTrust trust(*stored);
    QObject chat;
    trust.ask(folder, found(), &chat, [](bool) {});
    EXPECT_TRUE(trust.summary().contains("Codex doesn't start here"));
    trust.trust();
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.push_back(entry.path().lexically_relative(folder).string());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{".codex", ".codex/config.toml"}));
    EXPECT_EQ(trust.decision(folder, found()), Decision::trusted);
}

// Questions about several folders come one after the other; a chat gone by the answer is not
// called.
TEST_F(FolderTrustTest, QuestionsComeOneAtATime) {
    const fs::path other = dir / "Other";
    test::writeFile(folder / ".claude" / "settings.json", "{}");
    test::writeFile(other / ".claude" / "settings.local.json", "{}");
    auto stored = settings();
    FolderTrust trust(*stored);
    auto gone = std::make_unique<QObject>();
    bool called = false;
    trust.ask(folder, found(), gone.get(), [&](bool) { called = true; });
    trust.ask(other, agent::ProjectSettings::find({other, {}, {}}), gone.get(), [&](bool) { called = true; });
    EXPECT_EQ(trust.title(), "Use the settings in “Weather”?");
    EXPECT_EQ(trust.files().front().toMap()["sets"].toString(), "Runs nothing and sets nothing.");
    gone.reset();
    trust.decline();
    EXPECT_EQ(trust.title(), "Use the settings in “Other”?");
    trust.trust();
    test::pump(50);
    EXPECT_FALSE(called);
    EXPECT_EQ(trust.decision(folder, found()), Decision::declined);
    EXPECT_EQ(trust.decision(other, agent::ProjectSettings::find({other, {}, {}})), Decision::trusted);
}

} // namespace
} // namespace korvanta::app
