// What the read-only commands read, judged against a home folder of marked secrets, and run
// under real bash and zsh from a project inside it: option values that name files are reads like
// any operand, everyday reads that reach no secret run without asking, and globs are expanded by
// one walk within a budget.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

constexpr Decision allow = Decision::allow;
constexpr Decision ask = Decision::ask;

PermissionPolicy policyFor(const std::string& root, const std::string& home) {
    return PermissionPolicy(PermissionMode::default_, {root}, "korvanta", SecretPaths::ofUser({{"HOME", home}}));
}

Decision judge(const PermissionPolicy& policy, const std::string& command) {
    return policy.decide("Bash", JSONValue(JSONValue::Object{{"command", command}}));
}

} // namespace

// Option values that name a file the command opens: as attached, separate and "=" values, by
// unambiguous prefixes of the long names. The ones that print what they read show the secret
// under both shells; every one of them asks.
TEST(CommandReadsTests, OptionValuesThatNameFilesAreReads) {
    test::MarkedHome home;
    const PermissionPolicy policy = policyFor(home.p(), home.h());
    struct Case {
        std::string command;
        bool printsSecret;
    };
    const Case leaks[] = {
        {"find -files0-from ../.ssh/id_rsa", true},
        {"find -files0-from ~/.aws/credentials -name x", true},
        {"du --files0-from=../.ssh/id_rsa", true},
        {"du --files0-from ../.netrc", true},
        {"du --files0=../.netrc", true},
        {"wc --files0-from=../.docker/config.json", true},
        {"wc -l --files0-from ../.kube/config", true},
        {"file -f../.ssh/id_rsa", true},
        {"file -f ../.npmrc", true},
        {"file --files-from=../.pypirc", true},
        {"file -m../.aws/credentials notes.md", true},
        {"file -bm ../.netrc notes.md", true},
        {"file --magic-file=/dev/null:../.cargo/credentials.toml notes.md", true},
        {"file --mag ../.netrc notes.md", true},
        {"grep -f ../.ssh/id_rsa README.md", false},
        {"grep -rf../.netrc .", false},
        {"grep --file=../.netrc README.md", false},
        {"grep --exclude-from=../.netrc -r bait src", false},
        {"rg -f ../.ssh/id_rsa README.md", false},
        {"rg --file=../.netrc README.md", false},
        {"rg --ignore-file ../.netrc bait src", false},
        {"du -X ../.netrc src", false},
        {"du --exclude-from=../.netrc src", false},
        {"shasum ../.ssh/id_rsa", false},
    };
    for (const auto& c : leaks) {
        EXPECT_EQ(judge(policy, c.command), ask) << c.command;
        if (!c.printsSecret) {
            continue;
        }
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, c.command);
            EXPECT_TRUE(test::MarkedHome::showsSecret(run.out + run.err)) << shell << " did not show it: " << c.command;
        }
    }
    // The same options naming ordinary files, and options known to do nothing else, run.
    const std::string harmless[] = {
        "find -files0-from notes.md",
        "du --files0-from=notes.md",
        "du -sh src",
        "du --max-depth=1 -h .",
        "wc --files0-from notes.md",
        "file -f notes.md",
        "file -m notes.md icon.png",
        "grep -f notes.md README.md",
        "grep --exclude-from=notes.md -rn bait src",
        "rg -f notes.md README.md",
        "rg --ignore-file=notes.md bait src",
        "head -5 notes.md",
        "tail -n +1 notes.md",
        "ls -la --color=never src",
        "stat -c %s notes.md",
        "realpath --relative-to=src notes.md",
        "basename -s .md notes.md",
        "readlink -f notes.md",
        "which ls",
        "pwd -P",
    };
    for (const auto& command : harmless) {
        EXPECT_EQ(judge(policy, command), allow) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, command);
            EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << shell << ": " << command;
        }
    }
    // Options no table knows ask, for every command that takes options.
    for (const char* command : {"ls --frobnicate", "cat -Z notes.md", "head --frob notes.md", "tail -X notes.md",
                                "wc --total=never notes.md", "stat --frob notes.md", "du --frob .",
                                "find -D tree .", "pwd --frob", "which -x ls", "basename --frob x",
                                "dirname -x a/b", "realpath --frob x", "readlink --frob x", "grep --frob x .",
                                "shasum --frob notes.md", "md5 -z notes.md", "mdls -plist out.plist x"}) {
        EXPECT_EQ(judge(policy, command), ask) << command;
    }
}

// The reads an agent does every day inside the project run without asking; the same commands
// pointed at the secrets ask, and would print them, and so do the home's everyday files outside
// the project: a read there asks whatever the file holds.
TEST(CommandReadsTests, EverydayReadsRunAndSecretsAsk) {
    test::MarkedHome home;
    const PermissionPolicy policy = policyFor(home.p(), home.h());
    struct Case {
        std::string command;
        std::string shows;  // a text the output holds
    };
    const Case everyday[] = {
        {"file *.png", "icon.png"},
        {"file art/*.png", "logo.png"},
        {"rg bait *.md", "notes"},
        {"rg foo *.md", ""},
        {"find . -name '*.png'", "logo.png"},
        {"head -n 1 *.md", "readme"},
        {"wc -l src/*.c", "main.c"},
        {"du -sh art", "art"},
        {"ls -R art", "logo.png"},
        {"cat /usr/share/common-licenses/GPL-3", "GNU GENERAL PUBLIC LICENSE"},
        {"grep -rn bait src", "main.c"},
    };
    for (const auto& c : everyday) {
        EXPECT_EQ(judge(policy, c.command), allow) << c.command;
        for (const auto& shell : test::MarkedHome::shells()) {
            const test::ToolRun run = home.run(shell, c.command);
            EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << shell << ": " << c.command;
            EXPECT_NE(run.out.find(c.shows), std::string::npos) << shell << ": " << c.command << "\n" << run.out << run.err;
        }
    }
    for (const auto& file : test::MarkedHome::secretFiles()) {
        const std::string command = "cat ~/'" + file + "'";
        EXPECT_EQ(judge(policy, command), ask) << command;
        for (const auto& shell : test::MarkedHome::shells()) {
            EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command).out)) << shell << ": " << command;
        }
    }
    for (const char* command : {"rg bait ~", "grep -r SECRET ..", "head ../.*/*", "cat ~/.mozilla/*/*/*",
                                "rg --no-ignore --hidden SECRET ~/.config", "find ~/Pictures -name '*.png'",
                                "rg bait ~/notes", "grep -rn bait ~/notes", "cat ~/notes/todo.md", "ls ~/Pictures",
                                "ls ..", "stat ../notes/todo.md", "realpath ~/notes/todo.md", "du -sh ~",
                                "find / -name id_rsa", "file -m /dev/null notes.md", "cat /etc/shadow",
                                "ls -R /etc/ssl/private", "grep -r x /etc/ssl"}) {
        EXPECT_EQ(judge(policy, command), ask) << command;
    }
}

// A glob word is expanded by walking the folders it names once, each opened from the one above
// it; a walk that would open too many folders or read too many entries asks at once, and so does a
// name the shell would hand the command as an option.
TEST(CommandReadsTests, GlobsAreExpandedWithinABudget) {
    test::TempDir project;
    const std::string root = project.path().string();
    fs::create_directories(project / ".korvanta");
    // A folder 300 levels deep, made level by level.
    constexpr int depth = 300;
    std::string deep;
    {
        int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
            int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
            ::close(folder);
            folder = next;
            deep += (i == 0 ? "" : "/") + std::string("d");
        }
        ::close(::openat(folder, "icon.png", O_WRONLY | O_CREAT, 0644));
        ::close(folder);
    }
    std::string globbed;
    for (int i = 0; i < depth; ++i) {
        globbed += (i == 0 ? "" : "/") + std::string("d*");
    }
    fs::create_directories(project / "wide");
    for (int i = 0; i < 300; ++i) {
        fs::create_directories(project / "wide" / ("f" + std::to_string(i)));
    }
    fs::create_directories(project / "many");
    for (int i = 0; i < 5000; ++i) {
        ::close(::open((project / "many" / ("n" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    // Over half of the entries one call may read.
    fs::create_directories(project / "half");
    for (int i = 0; i < 2500; ++i) {
        ::close(::open((project / "half" / ("n" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    // A name the shell would hand over as an option.
    test::writeFile(project / "-n", "x");
    test::writeFile(project / "a.png", "x");
    // The home lies elsewhere: a project that holds the home makes nothing free.
    test::TempDir home;
    const PermissionPolicy policy = policyFor(root, home.path().string());
    struct Case {
        std::string command;
        Decision expected;
    };
    // zsh may match every name of a glob word in either case, so each folder on its way is
    // listed: a glob word deeper than the folders one call may open asks.
    const Case cases[] = {
        {"cat " + deep.substr(0, 2 * 200) + "*/*/*/x", allow},
        {"cat " + deep + "/*.png", ask},
        {"cat " + deep + "/icon.png", allow},
        {"cat " + root + "/" + deep + "/*.p?g", ask},
        {"cat " + deep.substr(0, 20) + "/*/*/x", allow},
        {"cat " + globbed + "/icon.png", ask},
        {"cat wide/*/x", ask},
        {"cat wide/f1*/x", allow},
        {"cat many/n1*", ask},
        {"cat many/n4999", allow},
        {"cat *.png", allow},
        {"cat *", ask},
        {"head ?n", ask},
        {"head ./*", allow},
        {"cat **/icon.png", ask},
        {"cat nowhere/*.png", allow},
        // Words in the same folders: it is read once, but each word still counts all it holds.
        {"cat " + deep.substr(0, 2 * 60) + "*/*.png " + deep.substr(0, 2 * 60) + "*/*.png " +
             deep.substr(0, 2 * 60) + "ic*", allow},
        {"cat half/x*", allow},
        {"cat half/x* half/y*", ask},
        {"cat *.png ?n", ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(policy, c.command), c.expected) << c.command.substr(0, 120);
    }
    // A project folder that cannot be read here: what a leading wildcard stands for is unknown.
    const PermissionPolicy elsewhere = policyFor(root + "/missing", home.path().string());
    EXPECT_EQ(judge(elsewhere, "cat *.md"), ask);
    EXPECT_EQ(judge(elsewhere, "cat notes*"), allow);
}

// A glob where an option takes its value is read the ways the shells may hand it over: as the
// names it matches (the words after it moved along), as written, or gone (nullglob). Everyday
// ones run, under every reading harmless; one that, once gone, makes a later word a file to read
// or an option that writes asks, and so does a glob naming a file an option reads. A search
// reads only what it is given (the working folder when nothing is left to search), so a second
// name of a key elsewhere on the file system stops no search that does not hold it.
TEST(CommandReadsTests, GlobValuesAreJudgedInEveryReading) {
    test::MarkedHome home;
    fs::create_directories(home.home() / "backup");
    fs::create_hard_link(home.home() / ".ssh/id_rsa", home.home() / "backup/key");
    const PermissionPolicy policy = policyFor(home.p(), home.h());
    struct Case {
        std::string command;
        Decision expected;
    };
    const Case cases[] = {
        {"find . -name *.png", allow},
        {"find . -name *.svg", allow},
        {"find art -name *.png -o -name *.md", allow},
        {"find . -name *.png -newer notes.md", allow},
        {"find . -iname *.PNG -print", allow},
        {"rg -g *.md bait", allow},
        {"grep -c bait notes.md", allow},
        {"grep -rn bait src", allow},
        {"rg bait *.md", allow},
        {"grep --include *.c -rn bait .", allow},
        // Gone, the glob leaves "-e" to the first -e and the key to be searched.
        {"grep -e *.nomatch -e ~/.ssh/id_rsa -e ECR notes.md", ask},
        // Gone, the glob leaves "-name" to the first -name and -delete to find.
        {"find . -name *.nomatch -name -delete", ask},
        {"grep -f *.md bait", ask},
        {"file -f *.md", ask},
        {"grep -r bait ~/backup", ask},
        {"grep -c bait ~/backup/key", ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge(policy, c.command), c.expected) << c.command;
    }
    const std::string settings[] = {"", "shopt -s nullglob 2>/dev/null || setopt nullglob; ",
                                    "setopt nonomatch 2>/dev/null; "};
    for (const auto& c : cases) {
        if (c.expected != allow) {
            continue;
        }
        for (const auto& shell : test::MarkedHome::shells()) {
            for (const auto& setting : settings) {
                const test::ToolRun run = home.run(shell, setting + c.command);
                EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << shell << ": " << setting << c.command;
            }
        }
    }
    // The reading that asks is one a shell makes.
    const test::ToolRun gone =
        home.run("/bin/bash", "shopt -s nullglob; grep -e *.nomatch -e ~/.ssh/id_rsa -e ECR notes.md");
    EXPECT_TRUE(test::MarkedHome::showsSecret(gone.out)) << gone.out << gone.err;
}
