/*
 * Runs the standard command table in process and checks what a user sees: exit status, standard
 * output and standard error. The run helper feeds words to a freshly made table and captures both
 * streams in strings, so calls share no table or stream. The help tests take the command names
 * from the table itself, so a new command is covered without editing them. One test also reads the
 * skill's instructions from the source tree and holds their --json list against the help text and
 * the commands' options.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "TestSupport.hpp"

#include "cli/CommandTable.hpp"

namespace korvanta::cli {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// The input stream is empty, so a command that reads it sees end of file at once instead of
// waiting.
Ran run(const std::vector<std::string>& words) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    int status = CommandTable::standard().run(words, out, err, in, {}, "/");
    return {status, out.str(), err.str()};
}

TEST(CommandTableTest, HelpListsEveryCommandAndTheExitStatuses) {
    for (const auto& words : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        Ran ran = run(words);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        // rfind with position 0 can match only at the start, so a result of 0 means the output
        // begins with this text.
        EXPECT_EQ(ran.out.rfind("Usage: korvanta COMMAND", 0), 0u) << ran.out;
        const CommandTable table = CommandTable::standard();
        for (const auto& command : table.commands()) {
            // The line break, indent and trailing space pin a whole name in the listing: "skill"
            // cannot match inside "install-skill".
            EXPECT_NE(ran.out.find("\n  " + std::string(command->name()) + " "), std::string::npos)
                << command->name();
        }
        for (const char* status : {"\n   4  a render usage limit", "\n  75  paused", "\n   2  usage"}) {
            EXPECT_NE(ran.out.find(status), std::string::npos) << status;
        }
    }
}

TEST(CommandTableTest, EveryCommandHasGnuStyleHelp) {
    const CommandTable table = CommandTable::standard();
    for (const auto& command : table.commands()) {
        SCOPED_TRACE(std::string(command->name()));
        for (const auto& words : {std::vector<std::string>{std::string(command->name()), "--help"},
                                  {"help", std::string(command->name())}}) {
            Ran ran = run(words);
            EXPECT_EQ(ran.status, 0);
            EXPECT_EQ(ran.out.rfind("Usage: korvanta " + std::string(command->name()), 0), 0u) << ran.out;
            EXPECT_NE(ran.out.find("  -h, --help"), std::string::npos);
            EXPECT_EQ(ran.out.back(), '\n');
        }
    }
}

TEST(CommandTableTest, UsageFaultsExitTwoWithTheMessageLast) {
    struct Case {
        std::vector<std::string> words;
        std::string lastLine;
    };
    // A missing or unknown command is reported under the tool's name and points at the general
    // help; a fault in a known command's words names that command in both places.
    const std::vector<Case> cases = {
        {{}, "korvanta: a command is needed (see 'korvanta --help')"},
        {{"paint"}, "korvanta: unknown command 'paint' (see 'korvanta --help')"},
        {{"help", "paint"}, "korvanta: unknown command 'paint' (see 'korvanta --help')"},
        {{"status", "--frobnicate"}, "korvanta status: unknown option --frobnicate (see 'korvanta status --help')"},
        {{"version", "extra"}, "korvanta version: takes no arguments (see 'korvanta version --help')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        Ran ran = run(c.words);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.lastLine + "\n");
    }
}

TEST(CommandTableTest, HelpOfHelpIsNoUnknownCommand) {
    for (const auto& words : {std::vector<std::string>{"help", "--help"}, {"help", "-h"}, {"help", "help"}}) {
        Ran ran = run(words);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out.rfind("Usage: korvanta help [COMMAND]\n", 0), 0u) << ran.out;
    }
}

// The skill tells agents which commands take --json; the tool's help and the commands agree.
TEST(CommandTableTest, TheSkillTheHelpAndTheCommandsAgreeOnJSON) {
    const std::string skill = test::readFile(fs::path(KORVANTA_TEST_SOURCE_DIR) / "../core/Resources/Instructions.md");
    const auto start = skill.find("The commands whose results you read (");
    ASSERT_NE(start, std::string::npos);
    // Keeps the text from the sentence's start up to its first closing parenthesis, so backquoted
    // words later in the file do not count as promised.
    const std::string list = skill.substr(start, skill.find(")", start) - start);
    std::set<std::string> promised;
    const std::regex quoted("`([a-z-]+)`");
    for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) {
        promised.insert((*it)[1]);
    }
    // An empty set would mean that the quoting in the instructions changed, and the comparisons
    // below would then blame the commands.
    ASSERT_FALSE(promised.empty());
    const std::string help = run({"--help"}).out;
    const CommandTable table = CommandTable::standard();
    for (const auto& command : table.commands()) {
        const std::string name(command->name());
        SCOPED_TRACE(name);
        const auto options = command->options();
        const bool takesJSON = std::any_of(options.begin(), options.end(), [](const OptionSpec& o) { return o.name == "json"; });
        // The application's own calls (install-skill, skill) take --json without the skill naming them.
        if (name != "install-skill" && name != "skill") {
            EXPECT_EQ(takesJSON, promised.count(name) == 1);
        }
        const auto line = help.find("--json prints one JSON object");
        ASSERT_NE(line, std::string::npos);
        const std::string helpList = help.substr(line, help.find('\n', line) - line);
        // The name needs a space or comma before it and a comma or full stop after it, so "skill"
        // is not found within "install-skill,".
        EXPECT_EQ(takesJSON, std::regex_search(helpList, std::regex("[ ,]" + name + "[,.]")));
        if (takesJSON) {
            EXPECT_NE(command->help().find("--json"), std::string::npos);
        }
    }
}

TEST(CommandTableTest, VersionWordsGiveTheSameLine) {
    for (const auto& words : {std::vector<std::string>{"version"}, {"--version"}}) {
        Ran ran = run(words);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "korvanta 0.8.9\n");
        EXPECT_EQ(ran.err, "");
    }
}

} // namespace
} // namespace korvanta::cli
