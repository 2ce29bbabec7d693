/*
 * Builds small shell scripts that pose as installed copies of the tool, then checks how such
 * copies are found on a search path, sorted into kinds and asked for their version. The kind comes
 * from the resolved path alone, so it can be tested with paths that need not exist. Finding and
 * probing work on real files, links and processes inside a temporary folder. The search path and
 * environment are passed in, which keeps the results independent of the machine's own PATH.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.hpp"
#include "core/Base/CurrentProcess.hpp"
#include "core/Skill/ToolCopy.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders, writes the body behind a shell line and sets the owner's execute bit.
// Without that bit the search would pass the file over, as it does for noexec/korvanta.
void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

TEST(ToolCopyTests, FindsEveryExecutableCopyInSearchOrder) {
    test::TempDir dir;
    const fs::path local = dir / "home/.local";
    script(local / "share/korvanta/0.8.9/korvanta", "echo korvanta 0.8.9\n");
    fs::create_directories(local / "bin");
    // A relative link target counts from the link's own folder, so this one leads from local/bin
    // to local/share.
    fs::create_symlink("../share/korvanta/0.8.9/korvanta", local / "bin/korvanta");
    script(dir / "brew/Cellar/korvanta/0.8.7/bin/korvanta", "echo 0.8.7\n");
    fs::create_directories(dir / "brewbin");
    fs::create_symlink(dir / "brew/Cellar/korvanta/0.8.7/bin/korvanta", dir / "brewbin/korvanta");
    script(dir / "plain/korvanta", "exit 0\n");
    fs::create_directories(dir / "noexec");
    test::writeFile(dir / "noexec/korvanta", "#!/bin/sh\n");
    fs::create_directories(dir / "folder/korvanta");
    fs::create_directories(dir / "dangling");
    fs::create_symlink(dir / "nowhere", dir / "dangling/korvanta");

    const std::string bin = (local / "bin").string();
    // Nine entries yield three copies. Skipped are noexec (no execute bit), the empty entry, the
    // relative entries bin and ".", folder (korvanta is a directory there) and dangling (the link
    // leads nowhere). The second spelling of bin, with a trailing slash, adds no second copy. What
    // remains is bin, brewbin and plain, in that order.
    const std::string searchPath = (dir / "noexec").string() + "::bin:" + (dir / "folder").string() + ":" + bin + ":" +
                                   bin + "/:" + (dir / "dangling").string() + ":" + (dir / "brewbin").string() + ":" +
                                   (dir / "plain").string() + ":.";
    const auto copies = ToolCopy::all(searchPath);
    ASSERT_EQ(copies.size(), 3u);
    // The path keeps the spelling of the search path, while resolved has its links followed.
    EXPECT_EQ(copies[0].path, bin + "/korvanta");
    EXPECT_EQ(copies[0].resolved, fs::canonical(local / "share/korvanta/0.8.9/korvanta").string());
    EXPECT_EQ(copies[0].kind, ToolCopy::Kind::standalone);
    EXPECT_EQ(copies[1].kind, ToolCopy::Kind::homebrew);
    EXPECT_EQ(copies[1].path, (dir / "brewbin/korvanta").string());
    EXPECT_EQ(copies[2].kind, ToolCopy::Kind::other);

    EXPECT_TRUE(ToolCopy::all(std::nullopt).empty());
    EXPECT_TRUE(ToolCopy::all("").empty());
    // A name with a slash is not searched for, and neither is an empty one.
    EXPECT_TRUE(CurrentProcess::lookupAll("bin/korvanta", searchPath).empty());
    EXPECT_TRUE(CurrentProcess::lookupAll("", searchPath).empty());
    // The single lookup gives the first match with its links followed, not the path of the link.
    EXPECT_EQ(CurrentProcess::lookup("korvanta", searchPath), fs::canonical(local / "share/korvanta/0.8.9/korvanta"));
    EXPECT_EQ(CurrentProcess::lookup("korvanta", (dir / "noexec").string() + ":bin"), std::nullopt);

    // Coded with its three keys; an unknown kind does not decode.
    const auto json = copies[1].toJSON();
    EXPECT_EQ(json["kind"], "homebrew");
    EXPECT_EQ(ToolCopy::fromJSON(json), copies[1]);
    auto bad = json;
    bad["kind"] = "manual";
    EXPECT_THROW(ToolCopy::fromJSON(bad), std::invalid_argument);
}

TEST(ToolCopyTests, KindFromTheResolvedPath) {
    struct Case {
        const char* resolved;
        ToolCopy::Kind kind;
    };
    // A homebrew path needs korvanta directly below Cellar. A standalone path needs
    // share/korvanta, a version and then a file named exactly korvanta, so latest, korvanta-ictool
    // and the capitalised Share all fall to other.
    const Case cases[] = {
        {"/opt/homebrew/Cellar/korvanta/0.8.9/bin/korvanta", ToolCopy::Kind::homebrew},
        {"/usr/local/Cellar/korvanta/1.0/bin/korvanta", ToolCopy::Kind::homebrew},
        {"/opt/homebrew/Cellar/other/1.0/bin/korvanta", ToolCopy::Kind::other},
        {"/opt/homebrew/Cellar", ToolCopy::Kind::other},
        {"/home/a/.local/share/korvanta/0.8.9/korvanta", ToolCopy::Kind::standalone},
        {"/share/korvanta/1.2/korvanta", ToolCopy::Kind::standalone},
        {"/x/share/korvanta/latest/korvanta", ToolCopy::Kind::other},
        {"/x/share/korvanta/0.8.9/korvanta-ictool", ToolCopy::Kind::other},
        {"/x/Share/korvanta/0.8.9/korvanta", ToolCopy::Kind::other},
        {"/usr/bin/korvanta", ToolCopy::Kind::other},
        {"", ToolCopy::Kind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolCopy::kindOfResolved(c.resolved), c.kind) << c.resolved;
        // The constructor derives the kind from its second argument; /p as the found path has no
        // say.
        EXPECT_EQ(ToolCopy("/p", c.resolved).kind, c.kind) << c.resolved;
    }
}

TEST(ToolCopyTests, AsksACopyForItsVersion) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* body;
        std::optional<KorvantaVersion> version;
    };
    // The version counts only when the script is called with version, exits with 0 and prints it
    // to standard output, with or without the tool's name before it. Blank lines after it do no
    // harm.
    const Case cases[] = {
        {"named", "echo korvanta 0.8.9\n", KorvantaVersion{0, 8, 9}},
        {"bare", "printf '0.9.1'\n", KorvantaVersion{0, 9, 1}},
        {"trailing-lines", "echo korvanta 0.8.9; echo; echo '  '\n", KorvantaVersion{0, 8, 9}},
        {"failed", "echo korvanta 0.8.9; exit 1\n", std::nullopt},
        {"silent", "exit 0\n", std::nullopt},
        {"words", "echo not a version\n", std::nullopt},
        {"stderr-only", "echo 0.8.9 >&2\n", std::nullopt},
        {"wrong-argument", "[ \"$1\" = version ] || exit 2; echo 1.0.0\n", KorvantaVersion{1, 0, 0}},
        {"environment", "echo \"$KORVANTA_TEST_VERSION\"\n", KorvantaVersion{2, 3, 4}},
    };
    // The 2.3.4 of the last case can only come from here, which shows that the given environment
    // reaches the copy.
    const Environment environment{{"PATH", "/usr/bin:/bin"}, {"KORVANTA_TEST_VERSION", "2.3.4"}};
    for (const Case& c : cases) {
        const fs::path path = dir / c.name / "korvanta";
        script(path, c.body);
        EXPECT_EQ(ToolCopy(path.string(), path.string()).probeVersion(environment), c.version) << c.name;
    }
    EXPECT_EQ(ToolCopy((dir / "gone").string(), (dir / "gone").string()).probeVersion(environment), std::nullopt);

    // A copy that outlives its time-out is stopped and gives nothing.
    const fs::path sleeper = dir / "sleeper/korvanta";
    // With exec, sleep takes over the shell's process, so stopping the copy leaves no child
    // running.
    script(sleeper, "exec sleep 30\n");
    EXPECT_EQ(ToolCopy(sleeper.string(), sleeper.string()).probeVersion(environment, 0.3), std::nullopt);
}

} // namespace
} // namespace korvanta
