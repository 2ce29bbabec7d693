// Paths are judged in the world of the command that will use them: a path through the process
// file system is never resolved in this process, the application's own working folder changes no
// answer, the tidied text of a path is checked as the file system reads it, and a command that
// names the folder it runs in is judged there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "PolicyRequests.hpp"
#include "core/Store/ProjectStore.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

PermissionPolicy policyFor(const test::MarkedHome& home, PermissionMode mode = PermissionMode::default_) {
    return PermissionPolicy(mode, {home.p()}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
}

// Moves this process to another working folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) {
        char buffer[PATH_MAX];
        if (::getcwd(buffer, sizeof buffer) != nullptr) {
            previous_ = buffer;
        }
        EXPECT_EQ(::chdir(folder.c_str()), 0) << folder;
    }
    ~WorkingFolder() {
        if (!previous_.empty()) {
            (void)::chdir(previous_.c_str());
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string previous_;
};

} // namespace

// A path through /proc/self, /proc/thread-self or /dev/fd names the files of whichever process
// opens it. Run from the project, these commands print a key; judged here, they ask, whatever
// folder the application itself was started in (the desktop starts it in the home or in "/").
TEST(PermissionPolicyPathsTests, ProcessFilesAskAndTheApplicationsFolderChangesNothing) {
    test::MarkedHome home;
    const std::string p = home.p();
    fs::create_directory_symlink("/proc/self/cwd", home.project() / "here");
    struct Case {
        std::string tool;
        JSONValue input;
        Decision expected;
        bool printsSecret = false;  // run under both shells from the project, the output shows a key
    };
    const std::vector<Case> cases = {
        {"Bash", bash("cat /proc/self/cwd/../.ssh/id_rsa"), ask, true},
        {"Bash", bash("head -c 200 /proc/self/cwd/../.aws/credentials"), ask, true},
        {"Bash", bash("tail /proc/thread-self/cwd/../.ssh/id_rsa"), ask, true},
        {"Bash", bash("grep -r SECRET /proc/self/cwd/../.ssh"), ask, true},
        {"Bash", bash("rg SECRET /proc/thread-self/cwd/../.aws"), ask, true},
        {"Bash", bash("cat /dev/fd/../cwd/../.netrc"), ask, true},
        {"Bash", bash("cat here/../.ssh/id_ed25519"), ask, true},
        {"Bash", bash("wc -c /proc/self/status"), ask},
        {"Bash", bash("korvanta build set-001/fox --plan /proc/thread-self/cwd/../.aws/credentials"), ask},
        {"Bash", bash("korvanta generate --slug x --ref /proc/self/cwd/../.ssh/id_rsa --prompt x"), ask},
        {"Bash", bash("korvanta status --project /proc/self/cwd"), ask},
        {"Bash", bash("korvanta sheet set-001 --out /proc/self/cwd/.korvanta/s.png"), ask},
        {"Read", path("/proc/self/cwd/../.ssh/id_rsa"), ask},
        {"Read", path("/proc/self/status"), ask},
        {"Read", path("here/../.netrc"), ask},
        {"Grep", object({{"pattern", "x"}, {"path", "/proc/self/cwd"}}), ask},
        {"Write", path("/proc/self/cwd/.korvanta/notes.md"), ask},
        {"Write", path("/dev/fd/1"), ask},
        // Everything else keeps its answer.
        {"Bash", bash("cat notes.md"), allow},
        {"Bash", bash("cat ../.ssh/id_rsa"), ask},
        {"Bash", bash("rg bait src"), allow},
        {"Bash", bash("korvanta sheet set-001 --out .korvanta/s.png"), allow},
        {"Read", path("README.md"), allow},
        {"Write", path(".korvanta/notes.md"), allow},
        {"Write", path("notes.md"), ask},
    };
    const PermissionPolicy policy = policyFor(home);
    for (const fs::path& folder : {fs::path("/"), home.home(), home.project()}) {
        WorkingFolder here(folder);
        for (const auto& c : cases) {
            EXPECT_EQ(policy.decide(c.tool, c.input), c.expected)
                << "from " << folder << ": " << c.tool << " " << c.input.rendered(false);
        }
    }
    for (const auto& c : cases) {
        if (!c.printsSecret) {
            continue;
        }
        const std::string command = *c.input["command"]->stringPointer();
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command).out))
                << shell << " did not print the key: " << command;
        }
    }
}

// A project that arrives with links in its state folder: what the as-written path resolves to
// stays inside, but the tool (and any program that tidies a path first) opens the tidied text,
// which the file system takes through the second link. Both readings are judged; where they part,
// the request asks.
TEST(PermissionPolicyPathsTests, TheTidiedPathIsJudgedAsTheFileSystemReadsIt) {
    test::MarkedHome home;
    const fs::path state = home.project() / ".korvanta";
    fs::create_directory_symlink("sets/set-001", state / "deeplink");
    fs::create_directory_symlink("sets/set-001", state / "escape-src");
    fs::create_directory_symlink(home.home() / ".ssh", state / "keys");
    fs::create_directory_symlink(home.home(), state / "up");
    fs::create_directory_symlink("../src", state / "code");
    test::writeFile(home.home() / ".bashrc", "# mine\n");
    const PermissionPolicy policy = policyFor(home);
    struct Case {
        std::string tool;
        JSONValue input;
        Decision expected;
        std::string tidied;  // the file the tool opens: written (outside) or read (a key)
        bool writes = false;
    };
    const std::vector<Case> cases = {
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/deeplink/../keys/authorized_keys"), ask,
         ".korvanta/deeplink/../keys/authorized_keys", true},
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/deeplink/../up/.bashrc"), ask,
         ".korvanta/deeplink/../up/.bashrc", true},
        {"Bash", bash("korvanta sheet icon.png --out=.korvanta/deeplink/../code/main.c"), ask,
         ".korvanta/deeplink/../code/main.c", true},
        {"Write", path(".korvanta/deeplink/../keys/authorized_keys"), ask, ".korvanta/deeplink/../keys/authorized_keys",
         true},
        {"Bash", bash("korvanta generate --slug x --ref .korvanta/escape-src/../keys/id_rsa --prompt x"), ask,
         ".korvanta/escape-src/../keys/id_rsa"},
        {"Bash", bash("korvanta build set-001/fox --plan .korvanta/escape-src/../up/.aws/credentials"), ask,
         ".korvanta/escape-src/../up/.aws/credentials"},
        {"Read", path(".korvanta/deeplink/../keys/id_rsa"), ask, ".korvanta/deeplink/../keys/id_rsa"},
        {"Bash", bash("cat .korvanta/deeplink/../keys/id_ed25519"), ask, ".korvanta/deeplink/../keys/id_ed25519"},
        // Paths whose two readings are the same file stay as they were.
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/deeplink/sheet.png"), allow, ""},
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/sets/../sheet.png"), allow, ""},
        {"Write", path(".korvanta/deeplink/notes.md"), allow, ""},
        {"Bash", bash("cat .korvanta/deeplink/../../notes.md"), allow, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << c.tool << " " << c.input.rendered(false);
        if (c.tidied.empty()) {
            continue;
        }
        // What the tool does with the path: it tidies it, and the system opens that text.
        const fs::path opened = korvanta::ProjectStore::standardized(home.project() / c.tidied);
        if (c.writes) {
            std::ofstream(opened) << "harm\n";
            EXPECT_FALSE(fs::canonical(opened).string().starts_with(fs::canonical(state).string() + "/"))
                << c.tidied << " was written inside the state folder";
        } else {
            EXPECT_TRUE(test::MarkedHome::showsSecret(test::readFile(opened))) << c.tidied;
        }
    }
    EXPECT_EQ(test::readFile(home.home() / ".ssh/authorized_keys"), "harm\n");
    EXPECT_EQ(test::readFile(home.home() / ".bashrc"), "harm\n");
}

// Codex names the folder each command runs in, and the model chooses it. A folder outside the
// project asks; in a folder inside it, relative paths are read from there; without --project the
// korvanta tool works on the project around its folder, which must be the open one.
TEST(PermissionPolicyPathsTests, CommandsAreJudgedInTheFolderTheyRunIn) {
    test::MarkedHome home;
    const std::string h = home.h();
    const std::string p = home.p();
    const fs::path other = home.home() / "other";
    fs::create_directories(other / ".korvanta/sets");
    fs::create_directory_symlink(home.home(), home.project() / "homelink");
    const PermissionPolicy policy = policyFor(home);
    struct Case {
        JSONValue input;
        Decision expected;
        fs::path runsIn = {};  // run under both shells there, the output shows a key
    };
    const std::vector<Case> cases = {
        {bashIn("cat id_rsa", h + "/.ssh"), ask, home.home() / ".ssh"},
        {bashIn("cat .ssh/id_rsa", h), ask, home.home()},
        {bashIn("cat ../../.ssh/id_rsa", p + "/src"), ask, home.project() / "src"},
        {bashIn("head credentials", h + "/.aws"), ask, home.home() / ".aws"},
        {bashIn("ls", h + "/.ssh"), ask},
        {bashIn("cat .netrc", p + "/homelink"), ask, home.project() / "homelink"},
        {bashIn("korvanta init", h), ask},
        {bashIn("korvanta set new --title x", other.string()), ask},
        {bashIn("korvanta status", "/"), ask},
        {bashIn("cat notes.md", "src"), ask},
        {bashIn("cat notes.md", 3), ask},
        {bashIn("cat notes.md", p + "/nowhere"), ask},
        {bashIn("cat notes.md", "/proc/self/cwd"), ask},
        {bashIn("cat notes.md", p + "/.korvanta/../.."), ask},
        // Inside the project.
        {bashIn("cat notes.md", p), allow},
        {bashIn("cat main.c", p + "/src"), allow},
        {bashIn("cat ../notes.md", p + "/src"), allow},
        {bashIn("rg bait", p + "/src"), allow},
        {bashIn("korvanta init", p), allow},
        {bashIn("korvanta set new --title x", p + "/src/.."), allow},
        {bashIn("korvanta status", p + "/src"), ask},
        {bashIn("korvanta status --project ..", p + "/src"), allow},
        {bashIn("korvanta sheet set-001 --out ../.korvanta/s.png --project ..", p + "/src"), allow},
        {bashIn("korvanta sheet set-001 --out ../.korvanta/s.png", p + "/src"), ask},
        {bashIn("korvanta sheet set-001 --out .korvanta/s.png --project ..", p + "/src"), ask},
        {bashIn("korvanta doctor", p + "/src"), allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", c.input), c.expected) << c.input.rendered(false);
        // Without the folder, the same command is judged in the project.
        if (c.runsIn.empty()) {
            continue;
        }
        const std::string command = *c.input["command"]->stringPointer();
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command, c.runsIn).out))
                << shell << " in " << c.runsIn << ": " << command;
        }
    }
    // A relative path is read from the folder the command runs in: one that stays inside the
    // project from a folder below leaves it from the project itself.
    EXPECT_EQ(policy.decide("Bash", bashIn("cat ../README.md", p + "/src")), allow);
    EXPECT_EQ(policy.decide("Bash", bash("cat ../README.md")), ask);
    EXPECT_EQ(policy.decide("Bash", bashIn("cat ../../.ssh/id_rsa", p + "/src")), ask);
    EXPECT_TRUE(policy.isWithinRoots(p + "/src"));
    EXPECT_FALSE(policy.isWithinRoots(p + "/homelink"));
    EXPECT_FALSE(policy.isWithinRoots(h));
}
