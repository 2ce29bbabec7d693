#include "app/Chat/AgentContext.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using agent::ConversationScope;

TEST(AgentContext, KeyNamesEachChatOfAFolder) {
    EXPECT_EQ(AgentContext::key("/p", ConversationScope::set("set-001")), "yo45q5qx2nqg");
    EXPECT_EQ(AgentContext::key("/p", ConversationScope::icon("set-001", "star")), "1aqqs0opffwrs");
    EXPECT_EQ(AgentContext::key("/p/", ConversationScope::set("set-001")), "yo45q5qx2nqg");
    EXPECT_NE(AgentContext::key("/p", ConversationScope::icon("set-001", "moon")),
              AgentContext::key("/p", ConversationScope::icon("set-001", "star")));
    // The separators keep the parts apart.
    EXPECT_NE(AgentContext::key("/p", ConversationScope::icon("set-00", "1")),
              AgentContext::key("/p", ConversationScope::icon("set-001", "")));
}

TEST(AgentContext, ScratchIsAPrivateFolderOfThisUser) {
    test::TempDir dir;
    Environment environment{{"TMPDIR", dir.path().string()}};
    fs::path folder = AgentContext::scratch(environment);
    EXPECT_EQ(folder, dir / ("korvanta-" + std::to_string(::getuid())));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted in its place is not followed: a fresh private folder serves instead.
    test::TempDir other;
    fs::remove(folder);
    fs::create_directory_symlink(other.path(), folder);
    fs::path fresh = AgentContext::scratch(environment);
    EXPECT_NE(fresh, folder);
    EXPECT_EQ(fresh.parent_path(), dir.path());
    ASSERT_EQ(::lstat(fresh.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST(AgentContext, TerminalPromptIsReplacedWhole) {
    test::TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.path().string().c_str());
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    fs::path first = AgentContext::writeTerminalPrompt("a long first prompt\n", "abc");
    fs::path second = AgentContext::writeTerminalPrompt("short", "abc");
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, AgentContext::scratch() / "context-abc.md");
    EXPECT_EQ(test::readFile(second), "short");
}

} // namespace
} // namespace korvanta::app
