/*
 * Checks how the Codex version is read from the tool's output, compared with the minimum and
 * turned into an update command. CodexVersion::parse gives a list of numbers of varying length,
 * which isSupported and text then take. updateCommand works from the resolved path of the
 * executable alone.
 */
#include "core/Skill/CodexVersion.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(CodexVersion, ReadsTheFirstWordThatIsAVersion) {
    struct Case {
        std::string output;
        std::optional<std::vector<int>> version;
    };
    // A version needs at least two numbers joined by dots, so "7" is none. A word that fails is
    // passed over: "0.166.x 0.167.0" gives 0.167.0. A number too large for int fails its word
    // rather than wrapping.
    for (const auto& c : std::vector<Case>{
             {"codex-cli 0.166.0\n", std::vector<int>{0, 166, 0}},
             {"codex-cli 0.170.1-alpha.3", std::vector<int>{0, 170, 1}},
             {"1.2", std::vector<int>{1, 2}},
             {"  version\t2.0.0.4  ", std::vector<int>{2, 0, 0, 4}},
             {"codex 7", std::nullopt},
             {"codex v0.166.0", std::nullopt},
             {"0..1", std::nullopt},
             {"0.166.x 0.167.0", std::vector<int>{0, 167, 0}},
             {"99999999999.1", std::nullopt},
             {"+0.166.+1", std::vector<int>{0, 166, 1}},
             {"++0.166", std::nullopt},
             {"--0.167.0-beta", std::vector<int>{0, 167, 0}},
             {"--- 0.168", std::vector<int>{0, 168}},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(CodexVersion::parse(c.output), c.version) << c.output;
    }
}

TEST(CodexVersion, SupportsTheMinimumAndAbove) {
    struct Case {
        std::vector<int> version;
        bool supported;
    };
    // Missing parts count as zero: 0.166 equals the minimum 0.166.0, though a plain vector
    // comparison would put the shorter list first.
    for (const auto& c : std::vector<Case>{
             {{0, 166, 0}, true},
             {{0, 166}, true},
             {{0, 165, 9}, false},
             {{0, 150, 2}, false},
             {{1, 0}, true},
             {{0, 166, 0, 1}, true},
         }) {
        EXPECT_EQ(CodexVersion::isSupported(c.version), c.supported) << CodexVersion::text(c.version);
    }
    EXPECT_EQ(CodexVersion::text({0, 150, 2}), "0.150.2");
}

TEST(CodexVersion, UpdateCommandFollowsHowItWasInstalled) {
    struct Case {
        std::string resolved;
        std::optional<std::string> command;
    };
    // node_modules outranks Caskroom when a path holds both. A path with neither of these nor
    // Cellar tells nothing about the installer, so no command is given.
    for (const auto& c : std::vector<Case>{
             {"/usr/lib/node_modules/@openai/codex/bin/codex.js", "npm install -g @openai/codex@latest"},
             {"/opt/homebrew/Caskroom/codex/0.166.0/codex", "brew upgrade --cask codex"},
             {"/home/linuxbrew/.linuxbrew/Cellar/codex/0.166.0/bin/codex", "brew upgrade codex"},
             {"/x/Caskroom/y/node_modules/codex", "npm install -g @openai/codex@latest"},
             {"/usr/local/bin/codex", std::nullopt},
         }) {
        EXPECT_EQ(CodexVersion::updateCommand(c.resolved), c.command) << c.resolved;
    }
}

} // namespace
} // namespace korvanta
