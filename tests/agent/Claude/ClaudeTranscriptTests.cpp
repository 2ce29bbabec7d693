#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"

namespace fs = std::filesystem;
using korvanta::agent::ClaudeTranscript;

namespace {

TEST(ClaudeTranscriptTests, ConfigDirFollowsTheEnvironment) {
    std::map<std::string, std::string> base{{"HOME", "/home/ann"}};
    EXPECT_EQ(ClaudeTranscript::configDir(base), fs::path("/home/ann/.claude"));

    auto empty = base;
    empty["CLAUDE_CONFIG_DIR"] = "";
    EXPECT_EQ(ClaudeTranscript::configDir(empty), fs::path("/home/ann/.claude"));

    // Claude Code puts no home folder in place of a "~": a quoted "~/conf/claude" is a folder named
    // "~" where it starts, the project's, like any relative folder.
    auto tilde = base;
    tilde["CLAUDE_CONFIG_DIR"] = "~/conf/claude";
    EXPECT_EQ(ClaudeTranscript::configDir(tilde), fs::path("~/conf/claude"));
    EXPECT_EQ(ClaudeTranscript::folder("/work/app", ClaudeTranscript::configDir(tilde)),
              fs::path("/work/app/~/conf/claude/projects/-work-app"));

    auto bare = base;
    bare["CLAUDE_CONFIG_DIR"] = "~";
    EXPECT_EQ(ClaudeTranscript::configDir(bare), fs::path("~"));

    auto absolute = base;
    absolute["CLAUDE_CONFIG_DIR"] = "/opt/claude";
    EXPECT_EQ(ClaudeTranscript::configDir(absolute), fs::path("/opt/claude"));

    // A relative folder is Claude Code's in each folder it starts in: the transcripts of a
    // project lie below that project.
    auto relative = base;
    relative["CLAUDE_CONFIG_DIR"] = "claude-config";
    EXPECT_EQ(ClaudeTranscript::configDir(relative), fs::path("claude-config"));
    EXPECT_EQ(ClaudeTranscript::folder("/work/app", ClaudeTranscript::configDir(relative)),
              fs::path("/work/app/claude-config/projects/-work-app"));
    EXPECT_EQ(ClaudeTranscript::folder("/work/app", "/opt/claude"), fs::path("/opt/claude/projects/-work-app"));
}

TEST(ClaudeTranscriptTests, ConfigDirWithoutHomeInTheMapUsesThisProcessHome) {
    korvanta::test::ScopedEnv home("HOME", "/srv/someone");
    EXPECT_EQ(ClaudeTranscript::configDir({}), fs::path("/srv/someone/.claude"));
}

TEST(ClaudeTranscriptTests, FolderNameMapsEveryUTF16Unit) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/Users/ann/My App", "-Users-ann-My-App"},
        {"/Users/ann/Projects/my_app.beta", "-Users-ann-Projects-my-app-beta"},
        {"/tmp/caf\xC3\xA9", "-tmp-caf-"},                 // é, one unit
        {"/tmp/cafe\xCC\x81", "-tmp-cafe-"},               // e + combining acute, two scalars
        {"/x/\xF0\x9F\x8E\xA8/y", "-x----y"},               // an emoji: two units
        {"/x/\xE2\x82\xAC", "-x--"},                       // euro sign: one unit
        {"/bad/\xFF", "-bad--"},                           // an invalid byte reads as one replacement
        {"ABCxyz019", "ABCxyz019"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeTranscript::folderName(c.path), c.name) << c.path;
    }
}

TEST(ClaudeTranscriptTests, FolderUpTo200CharactersDoesNotTouchTheDisk) {
    fs::path config = "/nonexistent/claude";
    std::string cwd = "/" + std::string(199, 'a');
    ASSERT_EQ(ClaudeTranscript::folderName(cwd).size(), 200u);
    EXPECT_EQ(ClaudeTranscript::folder(cwd, config), config / "projects" / ("-" + std::string(199, 'a')));
}

TEST(ClaudeTranscriptTests, LongFolderNameIsFoundByItsFirst200Characters) {
    korvanta::test::TempDir dir;
    fs::path config = dir.path() / "claude";
    std::string cwd = "/" + std::string(210, 'b');
    std::string name = ClaudeTranscript::folderName(cwd);
    ASSERT_EQ(name.size(), 211u);

    // No projects folder at all: the plain candidate.
    EXPECT_EQ(ClaudeTranscript::folder(cwd, config), config / "projects" / name);

    fs::create_directories(config / "projects" / "-other");
    EXPECT_EQ(ClaudeTranscript::folder(cwd, config), config / "projects" / name);

    std::string shortened = name.substr(0, 200) + "-1a2b3c";
    fs::create_directories(config / "projects" / shortened);
    EXPECT_EQ(ClaudeTranscript::folder(cwd, config), config / "projects" / shortened);

    // The exact folder wins when it exists.
    fs::create_directories(config / "projects" / name);
    EXPECT_EQ(ClaudeTranscript::folder(cwd, config), config / "projects" / name);
}

TEST(ClaudeTranscriptTests, FileJoinsOnlyPlainSessionIds) {
    fs::path folder = "/c/projects/-x";
    EXPECT_EQ(ClaudeTranscript::file("0b6f6c2e-1d7a-4c1e-9a65-2f1b2a3c4d5e", folder),
              folder / "0b6f6c2e-1d7a-4c1e-9a65-2f1b2a3c4d5e.jsonl");
    for (const char* hostile : {"../../etc/passwd", "a/b", "", "..", "-rf", "x\ny"}) {
        EXPECT_FALSE(ClaudeTranscript::file(hostile, folder)) << hostile;
    }
}

} // namespace
