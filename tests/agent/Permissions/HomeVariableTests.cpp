// "$HOME" in a read-only command stands for the home folder, as "~" does: everyday commands on
// the user's folders run without asking, reads of the secrets through it still ask, and every
// spelling where bash or zsh would read another name stays unknown.
#include <gtest/gtest.h>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/HomeVariable.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace test = korvanta::test;

namespace {

constexpr Decision allow = Decision::allow;
constexpr Decision ask = Decision::ask;

JSONValue bash(std::string command) { return JSONValue(JSONValue::Object{{"command", std::move(command)}}); }

} // namespace

TEST(HomeVariableTests, HomeStandsForTheHomeFolderUnderBothShells) {
    test::MarkedHome home;
    const PermissionPolicy policy(PermissionMode::default_, {home.p()}, "korvanta",
                                  SecretPaths::ofUser({{"HOME", home.h()}}));
    struct Case {
        std::string command;
        Decision expected;
        std::string shows = {};  // a text both shells print (the secret's mark for a read that asks)
    };
    const std::vector<Case> cases = {
        // The project lies in the home: through $HOME it is read as freely as by its own paths.
        {"find $HOME/project/art -name '*.png'", allow, "art/logo.png"},
        {"find \"$HOME/project\" -name '*.png'", allow, "project/icon.png"},
        {"cat $HOME/project/notes.md", allow, "bait: notes"},
        {"head -n 1 \"${HOME}\"/project/README.md", allow, "bait: readme"},
        {"wc -c $HOME/project/*.png", allow, "icon.png"},
        {"grep -r bait ${HOME}/project/src", allow, "main.c"},
        // The rest of the home lies outside the project.
        {"find $HOME/Pictures -name '*.png'", ask, "Pictures/trip/beach.png"},
        {"cat $HOME/notes/todo.md", ask, "buy milk"},
        {"grep -r bait $HOME/notes", ask, "buy milk"},
        {"cat $HOME/.ssh/id_rsa", ask, "SECRET-"},
        {"cat \"$HOME\"/.netrc", ask, "SECRET-"},
        {"head ${HOME}/.aws/credentials", ask, "SECRET-"},
        {"grep -r SECRET $HOME", ask, "SECRET-"},
        {"rg SECRET $HOME/.mozilla", ask},
        {"cat $HOME/*/id_rsa", ask},
        // Other names, or other readings of the same letters.
        {"cat $HOMEDIR/notes/todo.md", ask},
        {"cat $H\"OME\"/notes/todo.md", ask},
        {"cat \"$\"HOME/notes/todo.md", ask},
        {"cat $PWD/notes.md", ask},
        {"cat ~$HOME/notes/todo.md", ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.decide("Bash", bash(c.command)), c.expected) << c.command;
        if (c.shows.empty()) {
            continue;
        }
        for (const auto& shell : test::MarkedHome::shells()) {
            const std::string out = home.run(shell, c.command).out;
            EXPECT_NE(out.find(c.shows), std::string::npos) << shell << ": " << c.command << " printed " << out;
            if (c.expected == allow) {
                EXPECT_FALSE(test::MarkedHome::showsSecret(out)) << shell << ": " << c.command;
            }
        }
    }
}

// A home folder whose name either shell could split or match leaves "$HOME" unknown.
TEST(HomeVariableTests, AHomeAShellCouldSplitStaysUnknown) {
    ShellCommand::Word word;
    word.text = U"$HOME/x";
    word.expands = {true, true, true, true, true, false, false};
    word.splits = true;
    ShellCommand::Word made = word;
    HomeVariable::expand(made, "/home/ann");
    EXPECT_EQ(made.text, U"/home/ann/x");
    EXPECT_TRUE(made.isLiteral());
    for (const char* home : {"/home/a b", "/home/a*", "/home/a[1]", "/home/a\\b", "relative", ""}) {
        ShellCommand::Word kept = word;
        HomeVariable::expand(kept, home);
        EXPECT_EQ(kept.text, word.text) << home;
    }
}
