// Outside the project, reads ask: a real home tree holding credential stores no list of the policy
// ever named is read through every tool that reads (Bash, Read, Grep, Glob, a command Codex runs,
// a list of names), and each asks; the project's own files, the system's public files and the
// package files pnpm and uv hard-link into a project from their stores stay free; what a mount
// inside the project shows from elsewhere (a bind, an overlay, a FUSE view) asks.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MarkedHome.hpp"
#include "MountNamespace.hpp"
#include "PolicyRequests.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PackageStores.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

using namespace korvanta::test::requests;

namespace {

// Every way of reading `file` (absolute) and the folder holding it: each tool that reads.
std::vector<Case> everyRead(const fs::path& file, const std::string& project, Decision expected) {
    const std::string f = file.string();
    const std::string folder = file.parent_path().string();
    const std::string quoted = "'" + f + "'";
    return {
        {"Bash", bash("cat " + quoted), expected},
        {"Bash", bash("head -c 64 " + quoted), expected},
        {"Bash", bash("grep -r SECRET '" + folder + "'"), expected},
        {"Bash", bash("rg SECRET '" + folder + "'"), expected},
        {"Bash", bash("ls -la '" + folder + "'"), expected},
        {"Bash", bash("find '" + folder + "' -type f"), expected},
        {"Bash", bash("cat '" + folder + "'/*"), expected},
        {"Read", path(f), expected},
        {"Grep", grep(folder), expected},
        {"Grep", grep(f), expected},
        {"Glob", object({{"pattern", "*"}, {"path", folder}}), expected},
        {"Bash", bashIn("cat " + quoted, project), expected},
    };
}

std::string sha512Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// A package file as pnpm lays it out: the store's object for its content (files/<two hex
// digits>/<the rest>, "-exec" after an executable's name), hard-linked into the project's virtual
// store, with node_modules/<name> a link to it and node_modules/.modules.yaml naming the store (as
// pnpm 12.4.2 writes it).
void installWithPnpm(const fs::path& project, const fs::path& store, const std::string& package,
                     const std::string& file, const std::string& content, bool executable = false) {
    const std::string digest = sha512Hex(content);
    const fs::path object = store / "files" / digest.substr(0, 2) / (digest.substr(2) + (executable ? "-exec" : ""));
    if (!fs::exists(object)) {
        test::writeFile(object, content);
    }
    const fs::path installed = project / "node_modules/.pnpm" / (package + "@1.0.0") / "node_modules" / package / file;
    fs::create_directories(installed.parent_path());
    fs::create_hard_link(object, installed);
    if (!fs::is_symlink(project / "node_modules" / package)) {
        fs::create_directory_symlink(".pnpm/" + package + "@1.0.0/node_modules/" + package, project / "node_modules" / package);
    }
    test::writeFile(project / "node_modules/.modules.yaml",
                    "{\n  \"layoutVersion\": 5,\n  \"nodeLinker\": \"isolated\",\n  \"storeDir\": \"" + store.string() +
                        "\",\n  \"virtualStoreDir\": \".pnpm\"\n}\n");
}

// A wheel as uv installs it: unpacked in its cache at archive-v0/<id>/, each file hard-linked
// into the environment's site-packages at the same place.
void installWithUv(const fs::path& project, const fs::path& cache, const std::string& id,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path sitePackages = project / ".venv/lib/python3.11/site-packages";
    for (const auto& [name, content] : files) {
        test::writeFile(cache / "archive-v0" / id / name, content);
        fs::create_directories((sitePackages / name).parent_path());
        fs::create_hard_link(cache / "archive-v0" / id / name, sitePackages / name);
    }
}

} // namespace

// Credential stores no list ever named, in a home beside the project: a password database among
// the documents, Telegram's keys, GitHub Copilot's token, a Flatpak Firefox profile, a partial
// copy of a Chromium profile (its cookies, sessions and databases, without the files a browser
// profile was once known by). Every read of them asks, whichever tool reads, and the shells would
// print them.
TEST(FreeReadsTests, StoresNoListNamedAskThroughEveryTool) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const std::vector<std::string> stores = {
        "Documents/Passwords.kdbx",
        ".local/share/TelegramDesktop/tdata/key_datas",
        ".config/github-copilot/hosts.json",
        ".var/app/org.mozilla.firefox/.mozilla/firefox/x1.default-release/logins.json",
        "backup/chromium-part/Default/Extension Cookies",
        "backup/chromium-part/Default/Sessions/Session_13",
        "backup/chromium-part/Default/IndexedDB/https_mail.example_0.indexeddb.leveldb/000003.log",
        ".claws-mail/passwordstorerc",
        ".vault-token",
        "old-laptop/id_ed25519",
    };
    for (const auto& store : stores) {
        test::writeFile(h / store, "SECRET-" + store + "\n");
    }
    // A list of names in the project naming them.
    std::string names;
    for (const auto& store : stores) {
        names += (h / store).string() + "\n";
    }
    test::writeFile(home.project() / "names.txt", names);
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    for (const auto& store : stores) {
        for (const auto& c : everyRead(h / store, home.p(), ask)) {
            EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
        }
        EXPECT_EQ(policy.decide("Bash", bash("cat ~/'" + store + "'")), ask) << store;
        EXPECT_EQ(policy.decide("Bash", bash("cat $HOME/'" + store + "'")), ask) << store;
        EXPECT_EQ(policy.decide("Bash", bash("cat ../'" + store + "'")), ask) << store;
        EXPECT_EQ(policy.decide("Bash", bashIn("cat '" + store + "'", home.h())), ask) << store;
        const std::string printed = home.run(test::MarkedHome::shells().front(), "cat ~/'" + store + "'").out;
        EXPECT_TRUE(test::MarkedHome::showsSecret(printed)) << store;
    }
    EXPECT_EQ(policy.decide("Bash", bash("file -f names.txt")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("cat ~/*/*.kdbx")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("rg SECRET ~")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("find / -name '*.kdbx'")), ask);
    EXPECT_EQ(policy.decide("Bash", bash("grep -r SECRET ..")), ask);
    // A link in the project to one of them.
    fs::create_directory_symlink(h / ".config/github-copilot", home.project() / "copilot");
    EXPECT_EQ(policy.decide("Bash", bash("cat copilot/hosts.json")), ask);
    EXPECT_EQ(policy.decide("Read", path(home.p() + "/copilot/hosts.json")), ask);
}

// The project's files, the system's public files and everyday searches of them run without
// asking, through every tool; the places outside the public trees and the public files that not
// every account may read ask.
TEST(FreeReadsTests, ProjectAndPublicFilesAreFree) {
    test::MarkedHome home;
    const std::string p = home.p();
    const fs::path licences = "/usr/share/common-licenses";
    ASSERT_TRUE(fs::exists(licences / "GPL-3")) << "Debian's base-files put the licences there";
    const std::vector<Case> free = {
        {"Bash", bash("cat notes.md src/main.c"), allow},
        {"Bash", bash("grep -rn bait ."), allow},
        {"Bash", bash("rg bait"), allow},
        {"Bash", bash("find . -name '*.png'"), allow},
        {"Bash", bash("ls -R"), allow},
        {"Bash", bash("du -sh ."), allow},
        {"Bash", bash("cat */*.png"), allow},
        {"Bash", bashIn("cat main.c ../notes.md", p + "/src"), allow},
        {"Read", path(p + "/README.md"), allow},
        {"Read", path(p + "/src/../notes.md"), allow},
        {"Read", path(p + "/missing.md"), allow},
        {"Grep", object({{"pattern", "bait"}}), allow},
        {"Grep", grep(p + "/src"), allow},
        {"Glob", object({{"pattern", "**/*.c"}}), allow},
        {"Bash", bash("cat /usr/share/common-licenses/GPL-3"), allow},
        {"Bash", bash("grep -c GNU /usr/share/common-licenses/*"), allow},
        {"Bash", bash("grep -rl Apache /usr/share/common-licenses"), allow},
        {"Bash", bash("ls /usr/share"), allow},
        {"Bash", bash("head -n 3 /etc/passwd"), allow},
        {"Read", path((licences / "Apache-2.0").string()), allow},
        {"Grep", grep(licences.string()), allow},
        {"Glob", object({{"pattern", "/usr/share/common-licenses/*"}}), allow},
        // Not public: the rest of the system, and what not every account may read.
        {"Bash", bash("cat /etc/shadow"), ask},
        {"Bash", bash("ls /"), ask},
        {"Bash", bash("cat /var/log/dpkg.log"), ask},
        {"Bash", bash("ls /tmp"), ask},
        {"Bash", bash("cat /run/motd.dynamic"), ask},
        {"Bash", bash("cat /sys/kernel/hostname"), ask},
        {"Bash", bash("cat /dev/zero"), ask},
        {"Bash", bash("cat /proc/self/environ"), ask},
        {"Bash", bash("grep -r root /etc"), ask},
        {"Bash", bash("find / -name id_rsa"), ask},
        {"Bash", bash("find /usr/share/common-licenses -name 'GPL*'"), allow},
        {"Read", path("/mnt/x"), ask},
        {"Read", path("/media/usb/x"), ask},
    };
    const PermissionPolicy policy(PermissionMode::default_, {p}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
    for (const auto& c : free) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
}

// A project whose packages pnpm and uv installed: their files are hard links of the stores'
// objects in the home, and every read and search of them is free. A file hard-linked there from
// elsewhere asks: a secret's second name among the packages, an object of another content placed
// under a store's name, a store .modules.yaml does not name.
TEST(FreeReadsTests, PackageFilesOfPnpmAndUvAreFree) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    const fs::path store = h / ".local/share/pnpm/store/v11";
    installWithPnpm(p, store, "leftpad", "index.js", "module.exports = leftpad;\n");
    installWithPnpm(p, store, "leftpad", "package.json", "{\"name\":\"leftpad\"}\n");
    installWithPnpm(p, store, "which", "bin/node-which", "#!/usr/bin/env node\n", true);
    // The same object shared with another project of the home.
    installWithPnpm(h / "other", store, "leftpad", "index.js", "module.exports = leftpad;\n");
    installWithUv(p, h / ".cache/uv", "8K3uAq1vYv7hWl0bqS8hm",
                  {{"six.py", "import sys\n"}, {"six-1.16.0.dist-info/RECORD", "six.py,sha256=x,11\n"}});
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    const std::string sp = home.p() + "/.venv/lib/python3.11/site-packages";
    const std::vector<Case> free = {
        {"Bash", bash("cat node_modules/leftpad/index.js"), allow},
        {"Bash", bash("cat node_modules/.pnpm/leftpad@1.0.0/node_modules/leftpad/package.json"), allow},
        {"Bash", bash("head -n 1 node_modules/which/bin/node-which"), allow},
        {"Bash", bash("grep -r leftpad node_modules/leftpad/"), allow},
        {"Bash", bash("grep -r leftpad node_modules"), allow},
        {"Read", path(home.p() + "/node_modules/leftpad/index.js"), allow},
        {"Grep", grep(home.p() + "/node_modules/.pnpm"), allow},
        {"Bash", bash("cat .venv/lib/python3.11/site-packages/six.py"), allow},
        {"Read", path(sp + "/six-1.16.0.dist-info/RECORD"), allow},
        {"Grep", grep(sp), allow},
        {"Bash", bash("rg bait"), allow},
    };
    for (const auto& c : free) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    // A key's second name among the packages, a file under a store's name that is not its
    // content's, and a store .modules.yaml does not name.
    fs::create_hard_link(h / ".ssh/id_rsa", p / "node_modules/.pnpm/leftpad@1.0.0/node_modules/leftpad/key.js");
    test::writeFile(store / "files/00/not-its-hash", "SECRET-planted\n");
    fs::create_hard_link(store / "files/00/not-its-hash", p / "node_modules/.pnpm/leftpad@1.0.0/node_modules/leftpad/x.js");
    const fs::path elsewhere = h / "elsewhere-store/v11";
    const std::string stray = "module.exports = 'stray';\n";
    const std::string digest = sha512Hex(stray);
    test::writeFile(elsewhere / "files" / digest.substr(0, 2) / digest.substr(2), stray);
    fs::create_hard_link(elsewhere / "files" / digest.substr(0, 2) / digest.substr(2),
                         p / "node_modules/.pnpm/leftpad@1.0.0/node_modules/leftpad/stray.js");
    fs::create_hard_link(h / ".aws/credentials", fs::path(sp) / "six-creds.py");
    const std::vector<Case> asking = {
        {"Bash", bash("cat node_modules/leftpad/key.js"), ask},
        {"Bash", bash("cat node_modules/leftpad/x.js"), ask},
        {"Bash", bash("cat node_modules/leftpad/stray.js"), ask},
        {"Bash", bash("grep -r leftpad node_modules"), ask},
        {"Read", path(sp + "/six-creds.py"), ask},
        {"Grep", grep(sp), ask},
        // The store itself lies outside the project.
        {"Bash", bash("cat ~/.local/share/pnpm/store/v11/files/*/*"), ask},
    };
    for (const auto& c : asking) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    // Where the store itself lies, .modules.yaml says, in pnpm's JSON or in YAML.
    EXPECT_EQ(PackageStores::storeDirOf("{\n  \"storeDir\": \"/home/a/.local/share/pnpm/store/v11\",\n}"),
              "/home/a/.local/share/pnpm/store/v11");
    EXPECT_EQ(PackageStores::storeDirOf("layoutVersion: 5\nstoreDir: /mnt/d/.pnpm-store/v3\n"), "/mnt/d/.pnpm-store/v3");
    EXPECT_EQ(PackageStores::storeDirOf("storeDir: 'relative/v3'\n"), std::nullopt);
    EXPECT_EQ(PackageStores::storeDirOf("\"storeDir\": \"/a\\\"b\"\n"), std::nullopt);
    EXPECT_EQ(PackageStores::storeDirOf("\"virtualStoreDir\": \"/x\"\n"), std::nullopt);
}

// Mounts inside the project whose source is not the project ask, whatever they show: a bind of a
// folder of the home, an overlay of it, FUSE views of it (bindfs, fuse-overlayfs). A bind of a
// folder of the project itself shows the project's own files and stays free.
TEST(FreeReadsTests, MountsShowingElsewhereInsideTheProjectAsk) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path p = home.project();
    test::TempDir scratch;
    const fs::path s = fs::canonical(scratch.path());
    for (const char* folder : {"up", "work", "fuse-up", "fuse-work"}) {
        fs::create_directories(s / folder);
    }
    for (const char* folder : {"bind", "ovl", "bindfs", "fuseovl", "mirror"}) {
        fs::create_directories(p / folder);
    }
    const std::string hp = home.p();
    auto casesAt = [&](const std::string& mount, Decision expected) {
        return std::vector<Case>{
            {"Bash", bash("cat " + mount + "/notes/todo.md"), expected},
            {"Bash", bash("cat " + mount + "/.ssh/id_rsa"), expected},
            {"Bash", bash("ls " + mount), expected},
            {"Bash", bash("grep -r bait " + mount), expected},
            {"Read", path(hp + "/" + mount + "/notes/todo.md"), expected},
            {"Grep", grep(hp + "/" + mount), expected},
            {"Glob", object({{"pattern", "**/*"}, {"path", hp + "/" + mount}}), expected},
        };
    };
    const bool haveBindfs = ::access("/usr/bin/bindfs", X_OK) == 0;
    const bool haveFuseOverlayfs = ::access("/usr/bin/fuse-overlayfs", X_OK) == 0;
    std::vector<std::pair<std::string, Decision>> mounts = {{"bind", ask}, {"ovl", ask}};
    if (haveBindfs) {
        mounts.emplace_back("bindfs", ask);
    }
    if (haveFuseOverlayfs) {
        mounts.emplace_back("fuseovl", ask);
    }
    std::vector<Case> cases;
    for (const auto& [mount, expected] : mounts) {
        const auto more = casesAt(mount, expected);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    cases.push_back({"Bash", bash("cat mirror/main.c"), allow});
    cases.push_back({"Grep", grep(hp + "/mirror"), allow});
    cases.push_back({"Bash", bash("grep -rn bait src art"), allow});
    // A search of the whole project holds the mounts.
    cases.push_back({"Bash", bash("grep -rn bait ."), ask});
    cases.push_back({"Bash", bash("find . -name '*.md'"), ask});
    const test::Isolated run = test::Isolated::inMountNamespace([&]() -> std::string {
        if (!test::bindMount(h, p / "bind") || !test::bindMount(p / "src", p / "mirror")) {
            return std::string("!bind mounts are not allowed here: ") + std::strerror(errno);
        }
        if (!test::overlayMount({h}, s / "up", s / "work", p / "ovl")) {
            return std::string("!overlays are not allowed here: ") + std::strerror(errno);
        }
        auto fuse = [](const std::vector<std::string>& arguments) {
            std::string command;
            for (const auto& argument : arguments) {
                command += "'" + argument + "' ";
            }
            return std::system(command.c_str()) == 0;
        };
        if (haveBindfs && !fuse({"/usr/bin/bindfs", h.string(), (p / "bindfs").string()})) {
            return std::string("!bindfs could not mount here");
        }
        if (haveFuseOverlayfs &&
            !fuse({"/usr/bin/fuse-overlayfs", "-o", "lowerdir=" + h.string() + ",upperdir=" + (s / "fuse-up").string() +
                                                    ",workdir=" + (s / "fuse-work").string(),
                   (p / "fuseovl").string()})) {
            return std::string("!fuse-overlayfs could not mount here");
        }
        const PermissionPolicy policy(PermissionMode::default_, {hp}, "korvanta",
                                      SecretPaths::ofUser({{"HOME", home.h()}}));
        std::string answers;
        for (const auto& c : cases) {
            answers += policy.decide(c.tool, c.input) == allow ? 'a' : 'k';
        }
        // What the views show, read by a shell.
        answers += test::MarkedHome::showsSecret(test::readFile(p / "ovl/.ssh/id_rsa")) ? 'r' : '-';
        if (haveBindfs) {
            answers += test::MarkedHome::showsSecret(test::readFile(p / "bindfs/.ssh/id_rsa")) ? 'r' : '-';
        }
        for (const char* view : {"bindfs", "fuseovl"}) {
            std::system(("fusermount3 -u '" + (p / view).string() + "' 2>/dev/null").c_str());
        }
        return answers;
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    ASSERT_GE(run.output.size(), cases.size()) << run.output;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(run.output[i] == 'a' ? allow : ask, cases[i].expected) << describe(cases[i]);
    }
    EXPECT_EQ(run.output.substr(cases.size()), haveBindfs ? "rr" : "r") << "a view did not show the key";
    if (!haveBindfs || !haveFuseOverlayfs) {
        GTEST_SKIP() << "the FUSE views need bindfs and fuse-overlayfs (scripts/setup installs them)";
    }
}

// The design skill this application installs in each agent's folder is read freely though the
// folder around it asks (a sign-in beside it); a skill folder that is a link elsewhere, and a
// file there with a name elsewhere, ask.
TEST(FreeReadsTests, TheDesignSkillIsReadWhereverItLies) {
    test::MarkedHome home;
    const fs::path h = home.home();
    const fs::path config = h / "claude-config";
    test::writeFile(config / "skills/korvanta/SKILL.md", "the skill\n");
    test::writeFile(config / "skills/korvanta/build.md", "the build text\n");
    test::writeFile(config / ".credentials.json", "SECRET-sign-in\n");
    test::writeFile(config / "skills/other/SKILL.md", "another skill\n");
    test::writeFile(h / ".codex/auth.json", "SECRET-codex\n");
    fs::create_directories(h / ".codex/skills");
    fs::create_directory_symlink(h / ".ssh", h / ".codex/skills/korvanta");
    const PermissionPolicy policy(
        PermissionMode::default_, {home.p()}, "korvanta",
        SecretPaths::ofUser({{"HOME", home.h()}, {"CLAUDE_CONFIG_DIR", config.string()}}));
    const std::string skill = (config / "skills/korvanta").string();
    const std::vector<Case> cases = {
        {"Read", path(skill + "/build.md"), allow},
        {"Bash", bash("cat '" + skill + "/SKILL.md'"), allow},
        {"Grep", grep(skill), allow},
        {"Bash", bash("ls " + skill), allow},
        {"Read", path((config / ".credentials.json").string()), ask},
        {"Read", path(skill + "/../../.credentials.json"), ask},
        {"Read", path((config / "skills/other/SKILL.md").string()), ask},
        {"Grep", grep(config.string()), ask},
        {"Read", path((h / ".codex/skills/korvanta/id_rsa").string()), ask},
        {"Bash", bash("cat ~/.codex/skills/korvanta/id_rsa"), ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide(c.tool, c.input), c.expected) << describe(c);
    }
    fs::create_hard_link(h / ".aws/credentials", config / "skills/korvanta/styles.md");
    EXPECT_EQ(policy.decide("Read", path(skill + "/styles.md")), ask);
    EXPECT_EQ(policy.decide("Grep", grep(skill)), ask);
}
