#include <gtest/gtest.h>

#include <algorithm>

#include <QSettings>

#include "TestSupport.hpp"
#include "app/Chat/PermissionStorage.hpp"

using korvanta::agent::Harness;
using korvanta::app::PermissionStorage;

TEST(PermissionStorageTest, StoredHarnessIsCodexOnlyForExactlyCodex) {
    korvanta::test::TempDir folder;
    QSettings settings(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(PermissionStorage::storedHarness(settings), Harness::claude);
    const std::vector<std::pair<QVariant, Harness>> cases = {
        {QStringLiteral("codex"), Harness::codex},  {QStringLiteral("claude"), Harness::claude},
        {QStringLiteral("Codex"), Harness::claude}, {QStringLiteral(" codex"), Harness::claude},
        {QStringLiteral(""), Harness::claude},      {QVariant(3), Harness::claude},
    };
    for (const auto& [value, harness] : cases) {
        settings.setValue("agentHarness", value);
        EXPECT_EQ(PermissionStorage::storedHarness(settings), harness) << value.toString().toStdString();
    }
    settings.remove("agentHarness");
    EXPECT_EQ(PermissionStorage::storedHarness(settings), Harness::claude);
}

TEST(PermissionStorageTest, StoredPermissionModeIsCaseSensitive) {
    using korvanta::agent::PermissionMode;
    korvanta::test::TempDir folder;
    QSettings settings(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(PermissionStorage::storedPermissionMode(settings), PermissionMode::default_);
    const std::vector<std::pair<QVariant, PermissionMode>> cases = {
        {QStringLiteral("auto"), PermissionMode::auto_},       {QStringLiteral("default"), PermissionMode::default_},
        {QStringLiteral("manual"), PermissionMode::manual},    {QStringLiteral("Auto"), PermissionMode::default_},
        {QStringLiteral(""), PermissionMode::default_},        {QStringLiteral("auto "), PermissionMode::default_},
        {QStringLiteral("bypassPermissions"), PermissionMode::default_},
    };
    for (const auto& [value, mode] : cases) {
        settings.setValue("claudePermissionMode", value);
        EXPECT_EQ(PermissionStorage::storedPermissionMode(settings), mode) << value.toString().toStdString();
    }
}

TEST(PermissionStorageTest, PolicyRootsAndToolPath) {
    using korvanta::agent::PermissionMode;
    const auto same = PermissionStorage::policy(PermissionMode::manual, "/home/u/Project", "/home/u/Project",
                                                std::string("/opt/korvanta/bin/korvanta"));
    EXPECT_EQ(same.mode(), PermissionMode::manual);
    EXPECT_EQ(same.roots(), (std::vector<std::string>{"/home/u/Project"}));
    EXPECT_EQ(same.cliPath(), "/opt/korvanta/bin/korvanta");

    const auto two = PermissionStorage::policy(PermissionMode::default_, "/home/u/Project/.korvanta/sets/s",
                                               "/home/u/Project", std::nullopt);
    EXPECT_EQ(two.roots(), (std::vector<std::string>{"/home/u/Project/.korvanta/sets/s", "/home/u/Project"}));
    EXPECT_EQ(two.cliPath(), "korvanta");
}

// The agent's shell calls its own HOME "~": the home and the agent's own folders follow the
// environment the agent was started in, not the application's (they differ when a login profile
// moves HOME or CLAUDE_CONFIG_DIR).
TEST(PermissionStorageTest, SecretsFollowTheAgentsHome) {
    using korvanta::agent::PermissionMode;
    const korvanta::Environment agent = {{"HOME", "/srv/agent-home"}, {"PATH", "/usr/bin:/bin"}};
    const auto policy = PermissionStorage::policy(PermissionMode::default_, "/srv/Project", "/srv/Project",
                                                  std::nullopt, &agent);
    EXPECT_EQ(policy.secrets().home(), "/srv/agent-home");
    const auto places = policy.secrets().placedFor("/srv/Project");
    EXPECT_NE(std::find(places.begin(), places.end(), "/srv/agent-home/.claude"), places.end());
    const korvanta::Environment moved = {{"HOME", "/srv/agent-home"}, {"CLAUDE_CONFIG_DIR", "~/claude"}};
    const auto inProject = PermissionStorage::policy(PermissionMode::default_, "/srv/Project", "/srv/Project",
                                                     std::nullopt, &moved);
    EXPECT_EQ(inProject.secrets().placedFor("/srv/Project").front(), "/srv/Project/~/claude");
}
