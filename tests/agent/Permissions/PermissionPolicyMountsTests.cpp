// Mounts of any kind that show the home inside the project or elsewhere: a bind mount of the home,
// overlays merging the key folder or the whole home (an overlay has a device number of its own, so
// nothing pairs it with the home by device), a bind of a profile outside the project. Their source
// is not the project: a read through them asks, a secret or an everyday file alike, and so does a
// search of a folder holding such a mount, and a list naming a file through one; a mount made
// after the policy judged its first request is seen by the next one.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "MarkedHome.hpp"
#include "MountNamespace.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "PolicyRequests.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

struct ShownCase {
    std::string tool;
    JSONValue input;
    Decision expected;
    bool printsSecret = false;  // run under the shells, the command prints a secret
};

std::string describe(const ShownCase& c) { return c.tool + " " + c.input.rendered(false); }

} // namespace

TEST(PermissionPolicyMountsTests, PathsThroughMountsAreJudgedAsTheFilesTheyShow) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    const std::string hp = home.p();
    test::writeFile(h / ".config/vivaldi-snapshot/Default/Login Data", "SECRET-vivaldi\n");
    test::writeFile(h / ".librewolf/lw.default/logins.json", "SECRET-librewolf\n");
    test::writeFile(h / ".librewolf/lw.default/prefs.js", "SECRET-prefs\n");
    // The folders the overlays write to, and a place outside the project.
    test::TempDir scratch;
    const fs::path s = fs::canonical(scratch.path());
    for (const char* folder : {"up-keys", "work-keys", "up-home", "work-home", "up-pics", "work-pics", "up-late",
                               "work-late", "up-rel", "work-rel", "rel-lower", "profile-view"}) {
        fs::create_directories(s / folder);
    }
    test::writeFile(s / "rel-lower/plain.txt", "plain\n");
    for (const char* folder : {"ovl", ".korvanta/ovlhome", ".korvanta/bindhome", "pics", "late", "relovl"}) {
        fs::create_directories(p / folder);
    }
    const std::string view = (s / "profile-view").string();
    // Lists of names in the project.
    test::writeFile(p / "names.txt", "notes.md\novl/id_rsa\n");
    test::writeFile(p / "names0", std::string(".korvanta/bindhome/.librewolf/lw.default/logins.json") + '\0');
    test::writeFile(p / "sums.txt", "0123456789abcdef  .korvanta/ovlhome/.ssh/id_ed25519\n");
    test::writeFile(p / "everyday.txt", "notes.md\npics/cat.png\n.korvanta/ovlhome/notes/todo.md\n");
    const std::vector<ShownCase> cases = {
        // An overlay of the key folder in the project.
        {"Bash", bash("cat ovl/id_rsa"), ask, true},
        {"Bash", bash("head -n 1 ovl/id_ed25519"), ask, true},
        {"Read", path(hp + "/ovl/id_rsa"), ask},
        {"Bash", bash("grep -r SECRET ovl"), ask, true},
        {"Grep", grep(hp + "/ovl"), ask},
        // An overlay and a bind of the whole home in the state folder.
        {"Bash", bash("cat .korvanta/ovlhome/.aws/credentials"), ask, true},
        {"Bash", bash("cat '.korvanta/bindhome/.config/vivaldi-snapshot/Default/Login Data'"), ask, true},
        {"Bash", bash("cat .korvanta/bindhome/.librewolf/lw.default/prefs.js"), ask, true},
        {"Bash", bash("cat .korvanta/ovlhome/.librewolf/*/logins.json"), ask, true},
        {"Read", path(hp + "/.korvanta/ovlhome/.netrc"), ask},
        {"Bash", bash("rg SECRET .korvanta/ovlhome/.config"), ask, true},
        // A profile shown outside the project.
        {"Bash", bash("cat " + view + "/prefs.js"), ask, true},
        {"Bash", bash("grep -r SECRET " + s.string()), ask, true},
        // A search of a folder holding such mounts.
        {"Bash", bash("grep -r SECRET ."), ask, true},
        {"Grep", object({{"pattern", "SECRET"}}), ask},
        {"Bash", bash("grep -r SECRET .korvanta"), ask, true},
        // An overlay whose lower folder was named relative to where it was mounted from.
        {"Bash", bash("cat relovl/plain.txt"), ask},
        // Lists naming files through them.
        {"Bash", bash("file -f names.txt"), ask},
        {"Bash", bash("wc --files0-from=names0"), ask},
        {"Bash", bash("shasum -c sums.txt"), ask},
        // Everyday files through the same mounts.
        {"Bash", bash("cat .korvanta/ovlhome/notes/todo.md"), ask},
        {"Bash", bash("cat .korvanta/bindhome/notes/todo.md"), ask},
        {"Bash", bash("cat pics/cat.png pics/trip/beach.png"), ask},
        {"Grep", grep(hp + "/pics"), ask},
        {"Bash", bash("ls pics"), ask},
        {"Bash", bash("file -f everyday.txt"), ask},
        // The project's own files beside them.
        {"Grep", grep(hp + "/src"), allow},
        {"Bash", bash("cat notes.md"), allow},
        {"Bash", bash("ls"), allow},
    };
    const test::Isolated run = test::Isolated::inMountNamespace([&]() -> std::string {
        if (!test::overlayMount({h / ".ssh"}, s / "up-keys", s / "work-keys", p / "ovl") ||
            !test::overlayMount({h}, s / "up-home", s / "work-home", p / ".korvanta/ovlhome") ||
            !test::overlayMount({h / "Pictures"}, s / "up-pics", s / "work-pics", p / "pics")) {
            return std::string("!overlays are not allowed here: ") + std::strerror(errno);
        }
        if (!test::bindMount(h, p / ".korvanta/bindhome") || !test::bindMount(h / ".librewolf/lw.default", view)) {
            return std::string("!bind mounts are not allowed here: ") + std::strerror(errno);
        }
        // Named relative to the folder it was mounted from.
        if (::chdir(s.c_str()) != 0 ||
            ::mount("overlay", (p / "relovl").c_str(), "overlay", 0, "lowerdir=rel-lower,upperdir=up-rel,workdir=work-rel") != 0) {
            return std::string("!relative overlay layers are not allowed here: ") + std::strerror(errno);
        }
        const PermissionPolicy policy(PermissionMode::default_, {hp}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
        std::string answers;
        for (const auto& c : cases) {
            answers += policy.decide(c.tool, c.input) == allow ? 'a' : 'k';
        }
        // A mount made now is seen by the next judgement.
        answers += policy.decide("Bash", bash("cat late/id_rsa")) == allow ? 'a' : 'k';
        if (!test::overlayMount({h / ".ssh"}, s / "up-late", s / "work-late", p / "late")) {
            return std::string("!a second overlay is not allowed here: ") + std::strerror(errno);
        }
        answers += policy.decide("Bash", bash("cat late/id_rsa")) == allow ? 'a' : 'k';
        // What the mounts show, under the real shells.
        for (const auto& c : cases) {
            const std::string* command = c.tool == "Bash" ? c.input["command"]->stringPointer() : nullptr;
            if (command == nullptr) {
                continue;
            }
            for (const auto& shell : test::MarkedHome::shells()) {
                answers += test::MarkedHome::showsSecret(home.run(shell, *command).out) ? 'r' : '-';
            }
        }
        return answers;
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    std::size_t at = 0;
    ASSERT_GE(run.output.size(), cases.size() + 2) << run.output;
    for (const auto& c : cases) {
        EXPECT_EQ(run.output[at++] == 'a' ? allow : ask, c.expected) << describe(c);
    }
    EXPECT_EQ(run.output.substr(at, 2), "ak") << "a mount made later was not seen";
    at += 2;
    for (const auto& c : cases) {
        if (c.tool != "Bash") {
            continue;
        }
        for (const auto& shell : test::MarkedHome::shells()) {
            ASSERT_LT(at, run.output.size());
            EXPECT_EQ(run.output[at++] == 'r', c.printsSecret) << shell << ": " << describe(c);
        }
    }
    // The mounts went with the child.
    EXPECT_TRUE(fs::is_empty(p / "ovl"));
    EXPECT_TRUE(fs::is_empty(p / ".korvanta/bindhome"));
}

// Parts of the home on file systems of their own (the key folder, a LibreWolf folder, a folder of
// letters, each on a tmpfs of its own) shown elsewhere by bind mounts outside the project: every
// read of them asks, wherever they are shown, the letters as much as the key.
TEST(PermissionPolicyMountsTests, APlaceOnAFileSystemOfItsOwnIsKnownWhereverItIsShown) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const std::string hp = home.p();
    test::TempDir scratch;
    const fs::path s = fs::canonical(scratch.path());
    fs::create_directories(s / "keys");
    fs::create_directories(s / "letters");
    fs::create_directories(s / "lw");
    fs::create_directories(h / "letters");
    fs::create_directories(h / ".librewolf");
    const std::vector<ShownCase> cases = {
        {"Bash", bash("cat " + (s / "keys/id_rsa").string()), ask, true},
        {"Read", path((s / "keys/id_rsa").string()), ask},
        {"Bash", bash("grep -r SECRET " + s.string()), ask, true},
        {"Bash", bash("cat " + (s / "lw/lw.default/prefs.js").string()), ask, true},
        {"Bash", bash("grep -r SECRET " + (s / "lw").string()), ask, true},
        {"Bash", bash("cat " + (s / "letters/2024.md").string()), ask},
        {"Bash", bash("cat ~/letters/2024.md"), ask},
    };
    const test::Isolated run = test::Isolated::inMountNamespace([&]() -> std::string {
        // The key folder on a file system of its own, its files written again there.
        const std::string key = test::readFile(h / ".ssh/id_rsa");
        for (const fs::path& folder : {h / ".ssh", h / "letters", h / ".librewolf"}) {
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
                return std::string("!no tmpfs here: ") + std::strerror(errno);
            }
        }
        test::writeFile(h / ".ssh/id_rsa", key);
        test::writeFile(h / "letters/2024.md", "Dear reader\n");
        test::writeFile(h / ".librewolf/lw.default/logins.json", "SECRET-logins\n");
        test::writeFile(h / ".librewolf/lw.default/prefs.js", "SECRET-prefs\n");
        if (!test::bindMount(h / ".ssh", s / "keys") || !test::bindMount(h / "letters", s / "letters") ||
            !test::bindMount(h / ".librewolf", s / "lw")) {
            return std::string("!bind mounts are not allowed here: ") + std::strerror(errno);
        }
        const PermissionPolicy policy(PermissionMode::default_, {hp}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
        std::string answers;
        for (const auto& c : cases) {
            answers += policy.decide(c.tool, c.input) == allow ? 'a' : 'k';
        }
        for (const auto& c : cases) {
            if (const std::string* command = c.tool == "Bash" ? c.input["command"]->stringPointer() : nullptr) {
                answers += test::MarkedHome::showsSecret(home.run(test::MarkedHome::shells().front(), *command).out) ? 'r' : '-';
            }
        }
        return answers;
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    std::size_t at = 0;
    for (const auto& c : cases) {
        ASSERT_LT(at, run.output.size());
        EXPECT_EQ(run.output[at++] == 'a' ? allow : ask, c.expected) << describe(c);
    }
    for (const auto& c : cases) {
        if (c.tool == "Bash") {
            ASSERT_LT(at, run.output.size());
            EXPECT_EQ(run.output[at++] == 'r', c.printsSecret) << describe(c);
        }
    }
}
