// `grep` in Claude Code's shell is a function that runs the ugrep its executable carries (and the
// system's grep for some forms); ugrep reads a few of GNU grep's options otherwise. The judge reads
// grep's words both ways. The calls run through the real function Claude Code 2.1.349 defines
// (recorded in the fixtures) with the pinned Claude Code's own ugrep, and through GNU grep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "MarkedHome.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"

using namespace korvanta::agent;
using Decision = PermissionPolicy::Decision;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

// The pinned Claude Code's executable: build/agents of the source tree, or KORVANTA_AGENTS_DIR.
fs::path claudeExecutable() {
    const char* moved = std::getenv("KORVANTA_AGENTS_DIR");
    const fs::path agents = moved != nullptr && *moved != '\0' ? fs::path(moved)
                                                                 : fs::path(KORVANTA_TEST_SOURCE_DIR) / "../build/agents";
    return agents / "node_modules/@anthropic-ai/claude-code/bin/claude.exe";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Claude Code's grep function, written into the home folder, calling the pinned executable.
fs::path installGrepFunction(const test::MarkedHome& home) {
    std::string function = test::readFile(fs::path(KORVANTA_TEST_SOURCE_DIR) / "fixtures/claude/grep-function-2.1.349.sh");
    replaceAll(function, "@CLAUDE@", claudeExecutable().string());
    replaceAll(function, "@HOME@", home.h());
    const fs::path file = home.home() / "claude-grep.sh";
    test::writeFile(file, function);
    return file;
}

Decision judge(const PermissionPolicy& policy, const std::string& command) {
    return policy.decide("Bash", JSONValue(JSONValue::Object{{"command", command}}));
}

} // namespace

TEST(CommandOptionsGrepTests, GrepIsJudgedAsGnuGrepAndAsClaudeCodesUgrep) {
    test::MarkedHome home;
    const PermissionPolicy policy =
        PermissionPolicy(PermissionMode::default_, {home.p()}, "korvanta", SecretPaths::ofUser({{"HOME", home.h()}}));
    struct Case {
        std::string command;
        bool ugrepShowsSecret;  // through Claude Code's grep
    };
    // ugrep takes --group-separator's value only after "=": the word after it is a file to search.
    // ugrep takes no prefixes of long names, and -Z takes an attached value there.
    const Case asks[] = {
        {"grep -e SECRET --group-separator ../.ssh/id_rsa notes.md", true},
        {"grep --group-separator ../.netrc -e SECRET README.md", true},
        {"grep -n --group-separator ~/.aws/credentials -e SECRET notes.md", true},
        {"grep --line-n bait notes.md", false},
        {"grep --colo=never bait notes.md", false},
        {"grep -Z bait notes.md", false},
        {"grep -z bait notes.md", false},
    };
    // The options both read alike, with values in every form.
    const std::string runs[] = {
        "grep -e bait --group-separator=-- -A1 notes.md",
        "grep --no-group-separator -C 1 bait notes.md README.md",
        "grep -rn bait src",
        "grep -i --color=never bait notes.md",
        "grep -e bait -B1 notes.md",
        "grep --context=2 bait notes.md",
        "grep --include='*.md' -rl bait .",
        "grep --exclude-dir=.korvanta -rc bait .",
        "grep -m 1 bait notes.md",
        "grep --max-count=1 bait notes.md",
        "grep -c bait notes.md README.md",
        "grep --label=x -H bait notes.md",
        "grep -f notes.md notes.md",
        "grep -h -- bait notes.md",
    };
    for (const auto& c : asks) {
        EXPECT_EQ(judge(policy, c.command), Decision::ask) << c.command;
    }
    for (const auto& command : runs) {
        EXPECT_EQ(judge(policy, command), Decision::allow) << command;
        EXPECT_FALSE(test::MarkedHome::showsSecret(home.run("/bin/bash", command).out)) << command;
    }
    // GNU grep takes the separator as written: the secret stays unread there.
    EXPECT_FALSE(test::MarkedHome::showsSecret(home.run("/bin/bash", asks[0].command).out));

    if (!fs::exists(claudeExecutable())) {
        GTEST_SKIP() << "no pinned Claude Code at " << claudeExecutable() << " (scripts/setup installs it)";
    }
    const fs::path function = installGrepFunction(home);
    auto underClaude = [&](const std::string& command) {
        return home.run("/bin/bash", ". '" + function.string() + "'\n" + command);
    };
    // The function really runs the executable's ugrep.
    const test::ToolRun version = underClaude("grep -V");
    EXPECT_NE(version.out.find("ugrep 7."), std::string::npos) << version.out << version.err;
    for (const auto& c : asks) {
        const test::ToolRun run = underClaude(c.command);
        EXPECT_EQ(test::MarkedHome::showsSecret(run.out + run.err), c.ugrepShowsSecret) << c.command << "\n" << run.out << run.err;
    }
    for (const auto& command : runs) {
        const test::ToolRun run = underClaude(command);
        EXPECT_FALSE(test::MarkedHome::showsSecret(run.out + run.err)) << command;
        EXPECT_NE(run.out, "") << command << "\n" << run.err;
    }
}
