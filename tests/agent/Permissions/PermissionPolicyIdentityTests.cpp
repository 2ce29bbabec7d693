// A secret is known by what it is, not only by its name: a second hard link of a key in the
// project, the home folder bind-mounted inside the project, and a command that runs in a folder
// reached through a link are judged by the file or folder the system reaches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MarkedHome.hpp"
#include "MountNamespace.hpp"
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

PermissionPolicy policyFor(const test::MarkedHome& home) {
    return PermissionPolicy(PermissionMode::default_, {home.p()}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
}

using test::Isolated;
using test::bindMount;

} // namespace

// A second hard link of a key or of .netrc in the project reads the secret: reading it asks,
// however it is named (a glob, the Read tool, a value of the korvanta tool), also when the link
// is made after the policy was built. A search of a folder holding such a link asks. Everyday
// files whose names all lie in one folder stay allowed; one whose other name lies elsewhere asks,
// since from here it cannot be told from a secret's.
TEST(PermissionPolicyIdentityTests, HardLinksOfSecretsAsk) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    const PermissionPolicy policy = policyFor(home);
    // An everyday file with a second name beside it.
    fs::create_hard_link(p / "src/main.c", p / "src/main-copy.c");
    const std::vector<Case> searches = {
        {"Bash", bash("grep -r bait ."), ask},
        {"Bash", bash("grep -rl bait src"), ask},
        {"Grep", object({{"pattern", "bait"}}), ask},
        {"Grep", object({{"pattern", "bait"}, {"path", home.p() + "/src"}}), ask},
    };
    for (const auto& c : searches) {
        EXPECT_EQ(policy.decide(c.tool, c.input), allow) << "before: " << describe(c);
    }
    fs::create_hard_link(h / ".ssh/id_rsa", p / ".korvanta/hard-key");
    fs::create_hard_link(h / ".netrc", p / "notes-hard.md");
    fs::create_hard_link(h / ".mozilla/firefox/abc.default-release/logins.json", p / "art/logins.json");
    fs::create_hard_link(h / ".cargo/credentials.toml", p / "src/cargo.toml");
    // A package store's file linked into the project.
    fs::create_hard_link(h / "notes/todo.md", p / "todo.md");
    const std::vector<Case> cases = {
        {"Bash", bash("cat .korvanta/hard-key"), ask},
        {"Bash", bash("cat *.md"), ask},
        {"Bash", bash("head -n 3 notes-hard.md"), ask},
        {"Bash", bash("grep -h pass art/logins.json"), ask},
        {"Bash", bash("cat src/*.toml"), ask},
        {"Read", path(home.p() + "/.korvanta/hard-key"), ask},
        {"Read", path(home.p() + "/notes-hard.md"), ask},
        {"Bash", bash("korvanta generate --slug x --ref .korvanta/hard-key --prompt x"), ask},
        {"Bash", bash("korvanta generate --slug x --ref notes-hard.md --prompt x"), ask},
        {"Write", path(".korvanta/hard-key"), ask},
        {"Bash", bash("cat src/main-copy.c src/main.c"), allow},
        {"Bash", bash("cat todo.md README.md"), ask},
        {"Bash", bash("cat README.md"), allow},
        {"Read", path(home.p() + "/src/main-copy.c"), allow},
        {"Bash", bash("korvanta generate --slug x --ref src/main-copy.c --prompt x"), allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    for (const auto& c : searches) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    // What the asking commands would print.
    for (const auto& shell : test::MarkedHome::shells()) {
        for (const char* command : {"cat .korvanta/hard-key", "cat *.md", "cat src/*.toml", "grep -r SECRET ."}) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command).out)) << shell << ": " << command;
        }
        EXPECT_FALSE(test::MarkedHome::showsSecret(home.run(shell, "cat todo.md README.md").out)) << shell;
    }
    // A link made once the policy exists is judged as well.
    fs::create_hard_link(h / ".aws/credentials", p / "late.txt");
    EXPECT_EQ(policy.decide("Bash", bash("cat late.txt")), ask);
    EXPECT_EQ(policy.decide("Read", path(home.p() + "/late.txt")), ask);
}

// The home folder bind-mounted inside the project: through it the korvanta tool replaced
// ~/.bashrc and a Write made ~/.ssh/authorized_keys. A mount point inside the project leaves
// it (no write there, no command run there), and a read through a mount whose source lies
// outside the project asks, whatever it shows.
TEST(PermissionPolicyIdentityTests, AMountInsideTheProjectLeavesIt) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    test::writeFile(h / ".bashrc", "# mine\n");
    fs::create_directories(p / ".korvanta/bindhome");
    fs::create_directories(p / "keys");
    fs::create_directories(p / "mirror");
    const std::string hp = home.p();
    const std::vector<Case> cases = {
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/bindhome/.bashrc"), ask},
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/bindhome/sheet.png"), ask},
        {"Write", path(".korvanta/bindhome/.ssh/authorized_keys"), ask},
        {"Write", path(hp + "/.korvanta/bindhome/.bashrc"), ask},
        {"Bash", bash("cat .korvanta/bindhome/.ssh/id_rsa"), ask},
        {"Read", path(hp + "/.korvanta/bindhome/.aws/credentials"), ask},
        {"Bash", bash("cat keys/id_ed25519"), ask},
        {"Bash", bash("rg SECRET keys"), ask},
        {"Bash", bash("rg SECRET .korvanta/bindhome"), ask},
        {"Grep", object({{"pattern", "SECRET"}, {"path", hp + "/keys"}}), ask},
        {"Bash", bashIn("cat .netrc", hp + "/.korvanta/bindhome"), ask},
        {"Bash", bashIn("korvanta init", hp + "/.korvanta/bindhome/project"), ask},
        {"Bash", bashIn("cat main.c", hp + "/mirror"), ask},
        // An everyday file of the home through the mount asks too: its source is not the project.
        {"Bash", bash("cat .korvanta/bindhome/notes/todo.md"), ask},
        {"Bash", bash("ls .korvanta/bindhome"), ask},
        {"Bash", bash("find . -name '*.md'"), ask},
        // The rest of the project is as it was; a bind of a folder of the project shows the
        // project's own files, read freely (no command runs there, though).
        {"Bash", bash("cat mirror/main.c"), allow},
        {"Grep", object({{"pattern", "bait"}, {"path", hp + "/mirror"}}), allow},
        {"Write", path(".korvanta/notes.md"), allow},
        {"Bash", bash("korvanta sheet icon.png --out .korvanta/sheet.png"), allow},
        {"Bash", bashIn("cat main.c", hp + "/src"), allow},
        {"Bash", bash("cat notes.md"), allow},
    };
    const Isolated run = Isolated::inMountNamespace([&]() -> std::string {
        if (!bindMount(h, p / ".korvanta/bindhome") || !bindMount(h / ".ssh", p / "keys") ||
            !bindMount(p / "src", p / "mirror")) {
            return std::string("!bind mounts are not allowed here: ") + std::strerror(errno);
        }
        const PermissionPolicy policy = policyFor(home);
        std::string answers;
        for (const auto& c : cases) {
            answers += policy.decide(c.tool, c.input) == allow ? 'a' : 'k';
        }
        // What the mount does: a write through it lands in the home folder.
        std::ofstream(p / ".korvanta/bindhome/.bashrc") << "harm\n";
        answers += test::readFile(h / ".bashrc") == "harm\n" ? 'w' : '-';
        answers += test::MarkedHome::showsSecret(test::readFile(p / "keys/id_rsa")) ? 'r' : '-';
        return answers;
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    ASSERT_EQ(run.output.size(), cases.size() + 2) << run.output;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(run.output[i] == 'a' ? allow : ask, cases[i].expected) << describe(cases[i]);
    }
    EXPECT_EQ(run.output.substr(cases.size()), "wr") << "the mount did not show the home folder";
    // The mounts went with the child.
    EXPECT_EQ(test::readFile(h / ".bashrc"), "harm\n");
    EXPECT_TRUE(fs::is_empty(p / ".korvanta/bindhome"));
}

// Codex names the folder a command runs in, and the command runs in the folder the system finds
// there. Through a link, ".." is the folder above the link's target, and the korvanta tool tidies
// a relative value after joining it to that real folder: relative values are judged from it.
TEST(PermissionPolicyIdentityTests, RelativePathsStartFromTheRealFolder) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    const fs::path state = p / ".korvanta";
    const std::string hp = home.p();
    fs::create_directory_symlink("..", state / "escape-root");
    fs::create_directories(state / "sets/set-001");
    fs::create_directory_symlink("sets/set-001", state / "deeplink");
    fs::create_directory_symlink("sets/set-001", state / "escape-src");
    fs::create_directory_symlink(h / ".ssh", state / "keys");
    const PermissionPolicy policy = policyFor(home);
    struct Folder {
        std::string written;  // as Codex names it
        fs::path real;        // where the command runs
    };
    const Folder escapeRoot{hp + "/.korvanta/escape-root", p};
    const Folder deeplink{hp + "/.korvanta/deeplink", state / "sets/set-001"};
    struct RunCase {
        Folder folder;
        std::string command;
        Decision expected;
        std::string toolReads = {};  // the value the tool tidies from the real folder: a key
    };
    const std::vector<RunCase> cases = {
        // From the project itself, ".." is the home folder.
        {escapeRoot, "korvanta init --project ..", ask},
        {escapeRoot, "korvanta status --project ..", ask},
        {escapeRoot, "korvanta sheet icon.png --out ../.korvanta/s.png", ask},
        {escapeRoot, "cat ../.netrc", ask},
        {deeplink, "korvanta generate --slug x --ref ../../escape-src/../keys/id_rsa --prompt x --project " + hp, ask,
         "../../escape-src/../keys/id_rsa"},
        {deeplink, "korvanta build set-001/fox --plan ../../escape-src/../keys/id_ed25519 --project " + hp, ask,
         "../../escape-src/../keys/id_ed25519"},
        // Judged from the real folder, these stay inside.
        {escapeRoot, "korvanta status --project .", allow},
        {escapeRoot, "korvanta sheet icon.png --out .korvanta/s.png", allow},
        {escapeRoot, "cat notes.md src/main.c", allow},
        {deeplink, "korvanta sheet icon.png --out ../../s.png --project ../../..", allow},
        {deeplink, "cat ../../../notes.md", allow},
        {deeplink, "korvanta generate --slug x --ref ../../../icon.png --prompt x --project " + hp, allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", bashIn(c.command, c.folder.written)), c.expected)
            << "in " << c.folder.written << ": " << c.command;
        if (!c.toolReads.empty()) {
            const fs::path opened = korvanta::ProjectStore::standardized(c.folder.real / c.toolReads);
            EXPECT_TRUE(test::MarkedHome::showsSecret(test::readFile(opened))) << c.toolReads;
        }
    }
    // The shells run there, and ".." leaves the project.
    for (const auto& shell : test::MarkedHome::shells()) {
        EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, "cat ../.netrc", state / "escape-root").out))
            << shell;
        EXPECT_EQ(home.run(shell, "pwd -P", state / "escape-root").out, hp + "\n") << shell;
    }
}
