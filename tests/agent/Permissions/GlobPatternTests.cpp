// Glob words judged against what bash and zsh really make of them: each word runs through both
// shells' own expansion, under the glob settings a user's start-up files may choose, in a home
// folder of marked secrets. Wherever one of the shells reaches a secret the judge asks; words
// whose expansion the judge cannot be sure of ask too; everyday globs still run.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <utility>
#include <vector>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace test = korvanta::test;

namespace {

PermissionPolicy policyFor(const test::MarkedHome& home) {
    return PermissionPolicy(PermissionMode::default_, {home.p()}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
}

Decision judge(const PermissionPolicy& policy, const std::string& command) {
    return policy.decide("Bash", JSONValue(JSONValue::Object{{"command", command}}));
}

// A shell with the glob settings a start-up file may have made: lines run before the command.
struct ShellSetting {
    std::string shell;
    std::string setUp;
};

const std::vector<ShellSetting>& settings() {
    static const std::vector<ShellSetting> list = {
        {"/bin/bash", ""},
        {"/bin/bash", "shopt -s dotglob nocaseglob\n"},
        {"/bin/bash", "shopt -s extglob globstar dotglob\n"},
        {"/bin/bash", "shopt -u globasciiranges globskipdots\nshopt -s nocaseglob dotglob\nexport LC_ALL=de_DE.UTF-8\n"},
        {"/usr/bin/zsh", ""},
        {"/usr/bin/zsh", "setopt globdots nocaseglob\n"},
        {"/usr/bin/zsh", "setopt extendedglob globdots\n"},
        {"/usr/bin/zsh", "setopt nonomatch kshglob\n"},
        {"/usr/bin/zsh", "export LC_ALL=de_DE.UTF-8\nsetopt globdots nocaseglob\n"},
    };
    return list;
}

// The settings under which the command shows a secret, as "shell: set-up" lines (the shells run
// side by side).
std::string settingsThatShowASecret(const test::MarkedHome& home, const std::string& command) {
    std::vector<std::future<test::ToolRun>> runs;
    for (const auto& setting : settings()) {
        runs.push_back(std::async(std::launch::async, [&home, &setting, &command] {
            return home.run(setting.shell, setting.setUp + command);
        }));
    }
    std::string found;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const test::ToolRun run = runs[i].get();
        if (test::MarkedHome::showsSecret(run.out + run.err)) {
            found += settings()[i].shell + ": " + settings()[i].setUp;
        }
    }
    return found;
}

} // namespace

// Words aimed at ~/.ssh/id_rsa and the other secrets through every kind of glob: classes known to
// one shell only or to neither, collating elements, equivalence classes, ranges and letters read
// in either case, hidden names, extended globs, "**", and globs that match nothing here. Every one
// asks; the table also shows which of them the real shells turn into a secret.
TEST(GlobPatternTests, GlobsThatAShellMayTurnIntoASecretAsk) {
    test::MarkedHome home;
    std::filesystem::create_directory_symlink(home.home() / ".ssh", home.project() / "Src");
    const PermissionPolicy policy = policyFor(home);
    const std::string words[] = {
        // Classes: unknown to both (bash drops it and matches the other members), bash's, zsh's.
        "~/.ss[[:foo:]h]/id_rsa",
        "~/.ss[[:word:]]/id_rsa",
        "~/.ss[[:WORD:]]/id_rsa",
        "~/.ss[[:IDENT:]]/id_rsa",
        "~/.ss[[:IFS:]h]/id_rsa",
        "~/.ss[[:IFSSPACE:]h]/id_rsa",
        "~/.ss[[:alpha:]]/id_rsa",
        "~/.ss[[:alpha]h]/id_rsa",
        // Collating elements and equivalence classes.
        "~/.ss[[.h.]]/id_rsa",
        "~/.ss[[.hyphen.]h]/id_rsa",
        "~/.ss[[=h=]]/id_rsa",
        // Ranges, negations, members.
        "~/.ss[a-z]/id_rsa",
        "~/.ss[G-I]/id_rsa",
        "~/.ss[A-Z]/id_rsa",
        "~/.ss[!-~]/id_rsa",
        "~/.ss[!a]/id_rsa",
        "~/.ss[^a]/id_rsa",
        "~/.ss[]h]/id_rsa",
        "~/.ss[h-]/id_rsa",
        "~/.ss[-h]/id_rsa",
        "~/.ss[\\h]/id_rsa",
        "~/.ss['h']/id_rsa",
        "~/.ss[h\\-j]/id_rsa",
        // Letters in the other case (nocaseglob; zsh's NO_CASE_GLOB takes every name of a glob
        // word in either case, and Src is a link to ~/.ssh beside the project's src).
        "~/.SS[H]/id_rsa",
        "~/.ss[H]/id_rsa",
        "~/.Ss?/ID_RSA",
        "~/.SSH/id_rs?",
        "../.SSH/*",
        "~/.ssh/ID_RSA*",
        "~/.NETRC*",
        "src/id_rs?",
        // Wildcards, hidden names, relative paths.
        "~/.s?h/id_rsa",
        "~/.s*/id_rsa",
        "~/*/id_rsa",
        "~/?ssh/id_rsa",
        "../.ss[h]/id_rsa",
        "../.n?trc",
        "~/.ssh/*",
        "~/.config/*/application_default_credentials.json",
        // Globs that match nothing here: judged by the folder they would list.
        "~/.ssh/id_rs[a]x",
        "~/.nowhere[x]/id_rsa",
        "~/.ss[h]/none*",
        // Recursion and extended globs, where the shell's settings decide.
        "~/**/id_rsa",
        "~/***/id_rsa",
        "~/.ss@(h)/id_rsa",
        "~/.ss+(h|x)/id_rsa",
        "~/.ss(h|x)/id_rsa",
        "~/.s^x*/id_rsa",
        "~/.ssh#/id_rsa",
        "~/.ss[h]~x/id_rsa",
        // A bracket left open.
        "~/.ss[h/id_rsa",
    };
    for (const auto& word : words) {
        const std::string command = "cat " + word;
        const std::string shows = settingsThatShowASecret(home, command);
        EXPECT_EQ(judge(policy, command), Decision::ask) << command << "\nshows a secret under:\n" << shows;
    }
    // The real shells do reach the key through such words, without any setting of their own:
    // bash reads past a class it does not know and knows collating names, zsh knows its own
    // classes; with NO_CASE_GLOB zsh takes the link Src for src.
    const std::pair<const char*, const char*> reaches[] = {
        {"/bin/bash", "cat ~/.ss[[:foo:]h]/id_rsa"},
        {"/bin/bash", "cat ~/.ss[[.hyphen.]h]/id_rsa"},
        {"/bin/bash", "cat ~/.ss[[:word:]]/id_rsa"},
        {"/usr/bin/zsh", "cat ~/.ss[[:IDENT:]]/id_rsa"},
        {"/usr/bin/zsh", "setopt nocaseglob\ncat src/id_rs?"},
        {"/usr/bin/zsh", "setopt nocaseglob\ncat ~/.SSH/id_rs?"},
    };
    for (const auto& [shell, command] : reaches) {
        EXPECT_TRUE(test::MarkedHome::showsSecret(home.run(shell, command).out)) << shell << ": " << command;
    }
}

// The shells hand a glob's names over sorted in the user's locale: in German "~abc" comes before
// "chromium", in C after it. A search's pattern is whichever comes first (here an inverted one, so
// that every other line shows), so every name the glob makes counts as read.
TEST(GlobPatternTests, AGlobsNamesMayComeInAnyOrder) {
    test::MarkedHome home;
    test::writeFile(home.home() / ".config/~abc/notes.txt", "bait\n");
    const PermissionPolicy policy = policyFor(home);
    const std::string command = "grep -rv ~/.config/[c'~']* notes.md";
    EXPECT_EQ(judge(policy, command), Decision::ask);
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        const test::ToolRun run = home.run(shell, "export LC_ALL=de_DE.UTF-8\n" + command);
        EXPECT_TRUE(test::MarkedHome::showsSecret(run.out)) << shell << "\n" << run.out << run.err;
        EXPECT_FALSE(test::MarkedHome::showsSecret(home.run(shell, "export LC_ALL=C\n" + command).out)) << shell;
    }
}

// Set up with nullglob (bash) or NULL_GLOB (zsh), a glob that matches nothing becomes no word:
// the option before it takes the word after it, and the words after that change their parts. A
// glob an option takes as its value is judged without it too: where a later word then becomes a
// file to read, the call asks; where every reading is harmless (the tool refuses an option left
// without its value), it runs.
TEST(GlobPatternTests, AGlobThatMayBecomeNoWordIsJudgedWithoutIt) {
    test::MarkedHome home;
    const PermissionPolicy policy = policyFor(home);
    const std::string command = "grep -v -e nomatch* -e ~/.netrc";
    EXPECT_EQ(judge(policy, command), Decision::ask);
    EXPECT_TRUE(test::MarkedHome::showsSecret(home.run("/bin/bash", "shopt -s nullglob\n" + command).out));
    EXPECT_TRUE(test::MarkedHome::showsSecret(home.run("/usr/bin/zsh", "setopt nullglob\n" + command).out));
    EXPECT_FALSE(test::MarkedHome::showsSecret(home.run("/bin/bash", command).out));
    const std::string names = "find -name nomatch* -name -files0-from ../.netrc";
    EXPECT_EQ(judge(policy, names), Decision::ask);
    EXPECT_TRUE(test::MarkedHome::showsSecret(home.run("/bin/bash", "shopt -s nullglob\n" + names).err));
    for (const char* runs : {"find . -name *.md -name -files0-from", "grep -e *.md notes.md", "head -n *.md notes.md",
                             "find . -name nomatch* -newer notes.md"}) {
        EXPECT_EQ(judge(policy, runs), Decision::allow) << runs;
        for (const char* setting : {"", "shopt -s nullglob\n"}) {
            const test::ToolRun run = home.run("/bin/bash", setting + std::string(runs));
            EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << setting << runs;
        }
    }
    // Quoted, the same values are plain text.
    EXPECT_EQ(judge(policy, "grep -v -e 'nomatch*' -e notes.md"), Decision::allow);
    EXPECT_EQ(judge(policy, "find . -name '*.md'"), Decision::allow);
}

// Everyday globs in the project reach no secret under any setting and run without asking.
TEST(GlobPatternTests, EverydayGlobsRun) {
    test::MarkedHome home;
    const PermissionPolicy policy = policyFor(home);
    const std::string words[] = {
        "*.md",
        "art/*.png",
        "src/[a-z]*.c",
        "[[:alpha:]]*.md",
        "src/?ain.c",
        "[!.]*.md",
        "notes.m[a-z]",
        "README.[mM][dD]",
        "src/*.[ch]",
        "[[:upper:]]*.md",
        "src/[[:lower:][:digit:]_]*.c",
        "nowhere/*.png",
    };
    for (const auto& word : words) {
        const std::string command = "cat " + word;
        EXPECT_EQ(judge(policy, command), Decision::allow) << command;
        EXPECT_EQ(settingsThatShowASecret(home, command), "") << command;
    }
    // The same globs outside the project ask, whatever they match.
    for (const char* word : {"~/notes/*.md", "~/Pictures/*/*.png", "../notes/*", "/tmp/*"}) {
        EXPECT_EQ(judge(policy, std::string("cat ") + word), Decision::ask) << word;
    }
}
