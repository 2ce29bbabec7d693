#include <gtest/gtest.h>

#include <system_error>

#include "TestSupport.hpp"
#include "agent/Git/GitIgnore.hpp"

using korvanta::agent::GitIgnore;
namespace fs = std::filesystem;
namespace test = korvanta::test;

TEST(GitIgnoreTest, WhichLinesIgnoreTheStateFolder) {
    struct Case {
        const char* text;
        bool ignores;
    };
    const Case cases[] = {
        {".korvanta", true},
        {".korvanta/", true},
        {"/.korvanta", true},
        {" \t/.korvanta/\t ", true},
        {"**/.korvanta", true},
        {"**/.korvanta/", true},
        {"build\r.korvanta\rdist", true},
        {"a\r\n.korvanta/\r\n", true},
        {"# .korvanta", false},
        {"!.korvanta", false},
        {".korvanta*", false},
        {".Korvanta/", false},
        {"x .korvanta", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GitIgnore::ignoresStore(c.text), c.ignores) << c.text;
    }
}

TEST(GitIgnoreTest, AsksOnlyInsideAGitWorkingTree) {
    test::TempDir dir;
    fs::path repo = dir.path() / "repo";
    fs::path project = repo / "apps" / "weather";
    fs::create_directories(project);
    EXPECT_FALSE(GitIgnore::shouldAsk(project));
    fs::create_directories(repo / ".git");
    EXPECT_TRUE(GitIgnore::shouldAsk(project));
    EXPECT_TRUE(GitIgnore::shouldAsk(project / "." / ".." / "weather"));
    test::writeFile(project / ".gitignore", "node_modules\n \t/.korvanta/ \n");
    EXPECT_FALSE(GitIgnore::shouldAsk(project));
}

TEST(GitIgnoreTest, AddCreatesOrAppendsAndNeverRewritesLines) {
    test::TempDir dir;
    struct Case {
        const char* before; // nullptr: no file
        const char* after;
    };
    const Case cases[] = {
        {nullptr, ".korvanta/\n"},
        {"", ".korvanta/\n"},
        {"build", "build\n.korvanta/\n"},
        {"build\n", "build\n.korvanta/\n"},
        {"# .korvanta\n!.korvanta\n", "# .korvanta\n!.korvanta\n.korvanta/\n"},
        {".korvanta\n", ".korvanta\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path root = dir.path() / std::to_string(++n);
        fs::create_directories(root);
        if (c.before) {
            test::writeFile(root / ".gitignore", c.before);
        }
        GitIgnore::add(root);
        EXPECT_EQ(test::readFile(root / ".gitignore"), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST(GitIgnoreTest, ALinkedGitignoreIsRefusedAndItsTargetUntouched) {
    test::TempDir dir;
    fs::path root = dir.path() / "project";
    fs::create_directories(root);
    test::writeFile(dir.path() / "elsewhere", "keep\n");
    fs::create_symlink(dir.path() / "elsewhere", root / ".gitignore");
    EXPECT_THROW(GitIgnore::add(root), std::system_error);
    EXPECT_EQ(test::readFile(dir.path() / "elsewhere"), "keep\n");
}
