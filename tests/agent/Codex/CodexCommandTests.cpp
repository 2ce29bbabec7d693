/*
 * Runs CodexCommand::unwrap over one table of command lines: a recognised shell with exactly one
 * script word yields that script, with its quoting resolved. The other rows repeat the input as
 * the expected value, so they assert that unwrap hands back the text untouched, surrounding or
 * trailing spaces included, when it cannot reduce it.
 */
#include <gtest/gtest.h>

#include "agent/Codex/CodexCommand.hpp"

namespace korvanta::agent {
namespace {

struct UnwrapCase {
    const char* command;
    const char* expected;
};

TEST(CodexCommand, UnwrapTable) {
    const UnwrapCase cases[] = {
        // Shell wrappers with exactly one script word.
        {"bash -c 'ls -la'", "ls -la"},
        {"/bin/zsh -lc 'ls -la'", "ls -la"},
        {"/usr/local/bin/fish -c ls", "ls"},
        {"  \tbash -lc 'echo hi'  \t", "echo hi"},
        {"sh -c \"echo \\\"quoted\\\"\"", "echo \"quoted\""},
        {"dash -c \"echo \\a\"", "echo \\a"},
        {"ksh -c \"a \\$HOME \\` \\\\ b\"", "a $HOME ` \\ b"},
        {"mksh -c ab'c d'\"e f\"", "abc de f"},
        {"bash -c a\\ b", "a b"},
        {"bash -c 'line one\nline two'", "line one\nline two"},
        {"bash -c \"x\\\ny\"", "xy"},
        {"bash -c a\\\nb", "ab"},
        {"//bin//bash// -c ls", "ls"},
        {"bash -c 'caf\xC3\xA9 \xF0\x9F\x9A\x80'", "caf\xC3\xA9 \xF0\x9F\x9A\x80"},
        // Left unchanged.
        {"python -c 'print(1)'", "python -c 'print(1)'"},
        {"bash -x -c 'ls'", "bash -x -c 'ls'"},
        {"bash -l -c 'ls'", "bash -l -c 'ls'"},
        {"bash -c 'ls' extra", "bash -c 'ls' extra"},
        {"bash -c ''", "bash -c ''"},
        {"bash -c \"\"", "bash -c \"\""},
        {"bash -c 'ls", "bash -c 'ls"},
        {"bash -c \"ls", "bash -c \"ls"},
        {"bash -c \"ls\\\"", "bash -c \"ls\\\""},
        {"bash -c ls\\", "bash -c ls\\"},
        {"'bash' -c ls", "'bash' -c ls"},
        {"ba\\sh -c ls", "ba\\sh -c ls"},
        {"$SHELL -c ls", "$SHELL -c ls"},
        {"bash", "bash"},
        {"bash -c", "bash -c"},
        {"bash -c   ", "bash -c   "},
        {"/", "/"},
        {"", ""},
        {"bash\n-c ls", "bash\n-c ls"},
        {"bashx -c ls", "bashx -c ls"},
        {"BASH -c ls", "BASH -c ls"},
        {"bash -C ls", "bash -C ls"},
        {"ls -la", "ls -la"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexCommand::unwrap(c.command), c.expected) << "command: " << c.command;
    }
}

} // namespace
} // namespace korvanta::agent
