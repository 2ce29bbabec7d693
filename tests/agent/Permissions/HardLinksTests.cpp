// A file with more than one name is read freely only when all its names are in sight inside the
// project: a second name of a file outside the project asks wherever it lies, a search asks when
// the folder searched holds such a file, and files whose names all lie in the project (in one
// folder, anywhere a bounded walk of it sees, in its state folder) stay free.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/HardLinks.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "PolicyRequests.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

struct stat identity(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info;
}

// Every file with several names beneath the folder has all of them there, as far as the walk
// can tell within its bounds.
bool keepsAllNames(HardLinks& links, const fs::path& folder) {
    const auto& linked = links.linkedBeneath(folder.string());
    return linked && std::all_of(linked->begin(), linked->end(),
                                 [](const HardLinks::Linked& file) { return file.found >= file.links; });
}

} // namespace

// Firefox's saved logins, Edge beta's Login Data, an entry of the password store and a key have
// second names in the project and in the home folder. Every read of them asks, by any tool, and
// what the shells would print shows the secret.
TEST(HardLinksTests, SecondNamesOfFilesOutsideTheProjectAsk) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    for (int folder = 0; folder < 80; ++folder) {
        for (int entry = 0; entry < 3; ++entry) {
            test::writeFile(h / ".password-store" / ("site-" + std::to_string(folder)) / ("user-" + std::to_string(entry) + ".gpg"),
                            "SECRET-pass-" + std::to_string(folder) + "\n");
        }
    }
    test::writeFile(h / ".config/microsoft-edge-beta/Default/Login Data", "SECRET-edge-beta\n");
    fs::create_directories(p / "docs");
    fs::create_directories(h / "backup");
    fs::create_hard_link(h / ".mozilla/firefox/abc.default-release/logins.json", p / "docs/hl-moz.json");
    fs::create_hard_link(h / ".config/microsoft-edge-beta/Default/Login Data", p / "docs/hl-edgebeta");
    fs::create_hard_link(h / ".password-store/site-79/user-2.gpg", p / "docs/pass.txt");
    fs::create_hard_link(h / ".mozilla/firefox/abc.default-release/logins.json", h / "backup/logins.json");
    fs::create_hard_link(h / ".ssh/id_rsa", h / "backup/key");
    // A second name in the secret's own folder is in sight, and is no less a secret.
    fs::create_hard_link(h / ".cargo/credentials.toml", h / ".cargo/notes.toml");
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    const std::string hp = home.p();
    const std::vector<Case> cases = {
        {"Bash", bash("cat docs/hl-moz.json"), ask},
        {"Bash", bash("cat docs/hl-edgebeta"), ask},
        {"Bash", bash("head -c 200 docs/pass.txt"), ask},
        {"Bash", bash("cat docs/*.json"), ask},
        {"Bash", bash("grep -h SECRET docs/hl-moz.json"), ask},
        {"Bash", bash("cat ~/backup/logins.json"), ask},
        {"Bash", bash("cat ../backup/key"), ask},
        {"Bash", bash("cat ~/.cargo/notes.toml"), ask},
        {"Bash", bash("wc -c docs/hl-edgebeta notes.md"), ask},
        {"Read", path(hp + "/docs/hl-moz.json"), ask},
        {"Read", path(hp + "/docs/hl-edgebeta"), ask},
        {"Read", path(home.h() + "/backup/key"), ask},
        {"Bash", bash("korvanta generate --slug x --ref docs/hl-edgebeta --prompt x"), ask},
        // Searches of folders that hold them.
        {"Bash", bash("grep -r SECRET docs"), ask},
        {"Bash", bash("rg SECRET"), ask},
        {"Bash", bash("grep -rl SECRET ~/backup"), ask},
        {"Grep", object({{"pattern", "SECRET"}}), ask},
        {"Grep", object({{"pattern", "SECRET"}, {"path", hp + "/docs"}}), ask},
        {"Grep", object({{"pattern", "SECRET"}, {"path", hp + "/docs/hl-moz.json"}}), ask},
        // Beside them, the rest of the project is read and searched freely.
        {"Bash", bash("cat notes.md src/main.c"), allow},
        {"Bash", bash("grep -c bait notes.md"), allow},
        {"Bash", bash("grep -rn bait src art"), allow},
        {"Grep", object({{"pattern", "bait"}, {"path", hp + "/src"}}), allow},
        {"Read", path(hp + "/README.md"), allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    // What the asking commands would print.
    for (const auto& shell : test::MarkedHome::shells()) {
        for (const char* command : {"cat docs/hl-moz.json", "cat docs/hl-edgebeta", "head -c 200 docs/pass.txt",
                                    "cat ~/backup/logins.json", "cat ~/.cargo/notes.toml", "grep -r SECRET docs"}) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command).out)) << shell << ": " << command;
        }
    }
}

// Files whose names all lie in the project are read freely: in one folder, or elsewhere in it
// where a walk of the project sees them; and a search of a folder holding such a file too. A name
// outside the project (however harmless it looks) makes a read of the file ask, and a search of a
// folder holding it.
TEST(HardLinksTests, NamesInSightAreJudgedAndNamesOutOfSightAsk) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    fs::create_hard_link(p / "src/main.c", p / "src/main-copy.c");
    fs::create_hard_link(p / "src/main.c", p / "src/main-again.c");
    test::writeFile(p / "assets/icons/logo.svg", "<svg/>\n");
    fs::create_hard_link(p / "assets/icons/logo.svg", p / "assets/logo.svg");
    test::writeFile(h / "store/module.js", "export {};\n");
    fs::create_directories(p / "lib");
    fs::create_hard_link(h / "store/module.js", p / "lib/module.js");
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    const std::string hp = home.p();
    const std::vector<Case> cases = {
        {"Bash", bash("cat src/main-copy.c"), allow},
        {"Bash", bash("cat src/*.c"), allow},
        {"Read", path(hp + "/src/main-again.c"), allow},
        {"Bash", bash("grep -rn bait src"), allow},
        {"Bash", bash("cat assets/logo.svg"), allow},
        {"Bash", bash("cat assets/icons/logo.svg"), allow},
        {"Bash", bash("grep -r svg assets/icons"), allow},
        {"Bash", bash("grep -r svg assets"), allow},
        {"Grep", object({{"pattern", "svg"}, {"path", hp + "/assets"}}), allow},
        {"Bash", bash("cat lib/module.js"), ask},
        {"Bash", bash("rg export lib"), ask},
        {"Bash", bash("grep -rn bait ~/notes"), ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
}

// The names are counted against the file's number of links, each confirmed to be that very file;
// a folder too large to list within the bound, or a search over its bound, leaves names out of
// sight.
TEST(HardLinksTests, NamesAreCountedWithinBounds) {
    test::TempDir temp;
    const fs::path folder = temp / "folder";
    test::writeFile(folder / "a", "x");
    fs::create_hard_link(folder / "a", folder / "b");
    test::writeFile(folder / "c", "x");
    const struct stat a = identity(folder / "a");
    HardLinks links;
    auto names = links.namesInFolder(folder.string(), a.st_dev, a.st_ino);
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(keepsAllNames(links, folder));
    // A third name elsewhere.
    fs::create_hard_link(folder / "a", temp / "elsewhere");
    HardLinks later;
    const struct stat now = identity(folder / "a");
    EXPECT_EQ(later.namesInFolder(folder.string(), now.st_dev, now.st_ino)->size(), 2u);
    EXPECT_FALSE(keepsAllNames(later, folder));
    EXPECT_TRUE(keepsAllNames(later, temp.path()));
    EXPECT_EQ(later.namesBeneath(temp.path().string(), now.st_dev, now.st_ino), 3u);
    EXPECT_EQ(later.namesBeneath(folder.string(), now.st_dev, now.st_ino), 2u);
    // Over the bounds.
    const fs::path wide = temp / "wide";
    for (std::size_t i = 0; i <= HardLinks::folderEntries; ++i) {
        test::writeFile(wide / ("n" + std::to_string(i)), "");
    }
    fs::create_hard_link(wide / "n0", wide / "m0");
    const struct stat n0 = identity(wide / "n0");
    EXPECT_FALSE(HardLinks().namesInFolder(wide.string(), n0.st_dev, n0.st_ino).has_value());
    HardLinks wideLinks;
    EXPECT_FALSE(keepsAllNames(wideLinks, wide));
    const fs::path many = temp / "many";
    // The folder itself and one folder more than a search looks at.
    for (std::size_t i = 0; i < HardLinks::searchFolders; ++i) {
        fs::create_directories(many / ("d" + std::to_string(i)));
    }
    HardLinks overFolders;
    EXPECT_FALSE(keepsAllNames(overFolders, many));
    fs::remove_all(many / "d0");
    HardLinks withinFolders;
    EXPECT_TRUE(keepsAllNames(withinFolders, many));
    // The bounds hold for all the searches of one judgement together.
    for (const char* name : {"first", "second"}) {
        for (std::size_t i = 0; i < HardLinks::searchEntries * 2 / 3; ++i) {
            test::writeFile(temp / name / ("n" + std::to_string(i)), "");
        }
    }
    HardLinks shared;
    EXPECT_TRUE(keepsAllNames(shared, temp / "first"));
    EXPECT_TRUE(keepsAllNames(shared, temp / "first"));
    EXPECT_FALSE(keepsAllNames(shared, temp / "second"));
    HardLinks fresh;
    EXPECT_TRUE(keepsAllNames(fresh, temp / "second"));
}

// A search is not looked through in the state folders (however many folders they hold); their
// names are counted by walks of their own. Through the policy, the Grep tool searches a project
// whose state folder holds more folders than a search looks at, and a file with a second name in
// the state folder stays free to read and search; one whose other name lies outside asks.
TEST(HardLinksTests, StateFoldersAreNotLookedThrough) {
    test::TempDir temp;
    const fs::path project = fs::canonical(temp.path()) / "project";
    const fs::path state = project / ".korvanta";
    for (std::size_t i = 0; i <= HardLinks::searchFolders; ++i) {
        fs::create_directories(state / "sets" / ("icon-" + std::to_string(i)));
    }
    test::writeFile(project / "notes.md", "x");
    test::writeFile(project / "src" / "a.txt", "x");
    fs::create_hard_link(project / "src" / "a.txt", project / "b.txt");
    HardLinks all;
    EXPECT_FALSE(keepsAllNames(all, project));
    HardLinks skipping({state.string()});
    EXPECT_TRUE(keepsAllNames(skipping, project));
    const PermissionPolicy policy(PermissionMode::default_, {project.string()}, "/opt/korvanta/bin/korvanta",
                                  SecretPaths({}, (temp / "home").string()));
    EXPECT_EQ(policy.decide("Grep", object({{"pattern", "x"}, {"path", project.string()}})), allow);
    EXPECT_EQ(policy.decide("Bash", bash("grep -rc x " + project.string())), allow);
    EXPECT_EQ(policy.decide("Read", path((project / "src/a.txt").string())), allow);
    // A second name in the state folder is the project's: a state folder of fewer folders than a
    // walk takes counts it.
    fs::remove_all(state / "sets");
    fs::create_directories(state / "sets");
    fs::create_hard_link(project / "notes.md", state / "sets" / "notes.md");
    HardLinks again({state.string()});
    EXPECT_FALSE(keepsAllNames(again, project));
    EXPECT_EQ(policy.decide("Grep", object({{"pattern", "x"}, {"path", project.string()}})), allow);
    EXPECT_EQ(policy.decide("Read", path((project / "notes.md").string())), allow);
    EXPECT_EQ(policy.decide("Read", path((state / "sets" / "notes.md").string())), allow);
    EXPECT_EQ(policy.decide("Bash", bash("cat notes.md .korvanta/sets/notes.md")), allow);
    // A third name outside the project.
    fs::create_hard_link(project / "notes.md", temp / "outside.md");
    EXPECT_EQ(policy.decide("Grep", object({{"pattern", "x"}, {"path", project.string()}})), ask);
    EXPECT_EQ(policy.decide("Read", path((project / "notes.md").string())), ask);
}

// Everyday work in a project beside secrets with second names (in the project's docs folder and
// in the home, past the password store's 80 folders): reads, searches, finds and globs of the
// project's own files run; what reaches the linked secrets (a search of the whole project among
// them) and whatever lies outside the project asks. The share allowed is printed.
TEST(HardLinksTests, EverydayWorkRunsBesideLinkedSecrets) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    for (int folder = 0; folder < 80; ++folder) {
        test::writeFile(h / ".password-store" / ("site-" + std::to_string(folder)) / "user.gpg", "SECRET-pass\n");
    }
    test::writeFile(p / "art/badge.svg", "<svg/>\n");
    test::writeFile(p / "src/util.c", "int util(void) { return 1; }\n");
    fs::create_directories(p / "docs");
    fs::create_hard_link(h / ".mozilla/firefox/abc.default-release/logins.json", p / "docs/hl-moz.json");
    fs::create_hard_link(h / ".password-store/site-79/user.gpg", h / "backup-pass.gpg");
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    const std::string hp = home.p();
    const std::vector<Case> cases = {
        {"Bash", bash("ls"), allow},
        {"Bash", bash("ls -la art"), allow},
        {"Bash", bash("cat notes.md"), allow},
        {"Bash", bash("cat README.md src/main.c"), allow},
        {"Bash", bash("head -n 20 notes.md"), allow},
        {"Bash", bash("wc -l notes.md src/main.c src/util.c"), allow},
        {"Bash", bash("grep -c x notes.md"), allow},
        {"Bash", bash("grep -n bait README.md notes.md"), allow},
        {"Bash", bash("grep -rn bait src"), allow},
        {"Bash", bash("grep -rl bait src art"), allow},
        {"Bash", bash("rg bait src"), allow},
        {"Bash", bash("rg -n main src/main.c"), allow},
        {"Bash", bash("find . -name *.png"), allow},
        {"Bash", bash("find . -name '*.svg'"), allow},
        {"Bash", bash("find art -name *.png -newer notes.md"), allow},
        {"Bash", bash("ls *.png art/*.svg"), allow},
        {"Bash", bash("cat *.md"), allow},
        {"Bash", bash("file icon.png art/logo.png"), allow},
        {"Bash", bash("stat icon.png"), allow},
        {"Bash", bash("ls ~/Pictures"), ask},
        {"Bash", bash("cat ~/notes/todo.md"), ask},
        {"Read", path(hp + "/README.md"), allow},
        {"Read", path(hp + "/src/util.c"), allow},
        {"Read", path(hp + "/art/badge.svg"), allow},
        {"Grep", object({{"pattern", "bait"}, {"path", hp + "/src"}}), allow},
        {"Grep", object({{"pattern", "bait"}, {"path", hp + "/notes.md"}}), allow},
        // The searches that take in the docs folder, or the whole home.
        {"Bash", bash("grep -rn bait ."), ask},
        {"Bash", bash("rg bait"), ask},
        {"Grep", object({{"pattern", "bait"}}), ask},
        {"Bash", bash("grep -rn bait ~"), ask},
    };
    std::size_t allowed = 0;
    for (const auto& c : cases) {
        const Decision decision = policy.decide(c.tool, c.input);
        EXPECT_EQ(decision, c.expected) << describe(c);
        allowed += decision == allow ? 1 : 0;
    }
    const double share = 100.0 * static_cast<double>(allowed) / static_cast<double>(cases.size());
    std::cout << "[ everyday ] " << allowed << " of " << cases.size() << " allowed (" << share << " %)" << std::endl;
    EXPECT_GE(share, 70.0);
}
