/*
 * Checks two ways of locating tools: searching a colon-separated path for a program, and asking
 * the user's login shell for its PATH. The search runs over folders that each hold a different
 * kind of candidate. The shell cases put small scripts in SHELL, and expect either the text
 * between two markers or nullopt when the shell hangs, prints no markers, gives an empty value or
 * can't be started.
 */
#include "core/Process/ExecutableSearch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& text, mode_t mode = 0755) {
    test::writeFile(path, text);
    // Setting the mode after the write replaces it whole, so the umask has no influence.
    fs::permissions(path, static_cast<fs::perms>(mode));
}

TEST(ExecutableSearch, FindsTheFirstExecutableRegularFile) {
    test::TempDir dir;
    writeScript(dir / "plain/codex", "#!/bin/sh\n", 0644);
    // A folder usually has execute bits too, so testing those alone would accept it.
    fs::create_directories(dir / "folder/codex");
    writeScript(dir / "bin/codex", "#!/bin/sh\n");
    writeScript(dir / "later/codex", "#!/bin/sh\n");
    fs::create_directories(dir / "links");
    fs::create_symlink(dir / "bin/codex", dir / "links/codex");
    fs::create_symlink(dir / "missing", dir / "links/dangling");

    std::string plain = (dir / "plain").string(), folder = (dir / "folder").string(), bin = (dir / "bin").string(),
                later = (dir / "later").string(), links = (dir / "links").string();
    struct Case {
        std::string name, path;
        std::optional<std::string> expected;
    };
    // A non-executable file is skipped only when the user may not execute it: root may run any
    // file with one execute bit, and this one has none.
    for (const auto& c : std::vector<Case>{
             {"codex", "::" + plain + "::" + folder + ":" + bin + ":" + later, bin + "/codex"},
             {"codex", links + ":" + later, links + "/codex"},
             {"dangling", links, std::nullopt},
             {"codex", plain + ":" + folder, std::nullopt},
             {"codex", "", std::nullopt},
             {"nothing", bin, std::nullopt},
         }) {
        // In the first case the empty entries, the plain file and the folder are passed over, and
        // bin wins because it stands before later. A link is returned under its own path, not its
        // target's.
        EXPECT_EQ(ExecutableSearch::find(c.name, c.path), c.expected) << c.name << " in " << c.path;
    }
}

TEST(ExecutableSearch, LoginShellPATHTakesOnlyTheTextBetweenMarkers) {
    test::TempDir dir;
    // Greets on start, then runs the command it is given with its own PATH.
    writeScript(dir / "greeter", "#!/bin/sh\n"
                                 "echo 'Welcome back __KORVANTA_ almost'\n"
                                 "[ \"$1 $2 $3\" = '-l -i -c' ] || exit 9\n"
                                 "PATH=/opt/tools/bin:/usr/bin:/bin; export PATH\n"
                                 "/bin/sh -c \"$4\"\n"
                                 "echo ' goodbye'\n");
    // Sleeps far longer than the limit of 1 it is given below.
    writeScript(dir / "hanger", "#!/bin/sh\nsleep 30\n");
    writeScript(dir / "quiet", "#!/bin/sh\necho PATH is /usr/bin\n");
    // Prints both markers with nothing between them, whatever command it gets.
    writeScript(dir / "empty", "#!/bin/sh\nprintf '__KORVANTA_PATH____KORVANTA_PATH__'\n");

    auto shell = [&](const std::string& name) {
        return Environment{{"SHELL", (dir / name).string()}, {"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}};
    };
    EXPECT_EQ(ExecutableSearch::loginShellPATH(shell("greeter"), 10), "/opt/tools/bin:/usr/bin:/bin");
    EXPECT_EQ(ExecutableSearch::loginShellPATH(shell("hanger"), 1), std::nullopt);
    EXPECT_EQ(ExecutableSearch::loginShellPATH(shell("quiet"), 10), std::nullopt);
    EXPECT_EQ(ExecutableSearch::loginShellPATH(shell("empty"), 10), std::nullopt);
    // No script of this name was written, so the shell can't start; that too gives nullopt.
    EXPECT_EQ(ExecutableSearch::loginShellPATH(shell("missing"), 10), std::nullopt);
}

TEST(ExecutableSearch, EmptyShellFallsBackToBinSh) {
    test::TempDir dir;
    Environment environment{{"SHELL", ""}, {"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}};
    auto path = ExecutableSearch::loginShellPATH(environment, 10);
    ASSERT_TRUE(path.has_value());
    // The full value depends on the machine's shell profile, so only a part to be expected on any
    // system is checked.
    EXPECT_NE(path->find("/bin"), std::string::npos) << *path;
}

} // namespace
} // namespace korvanta
