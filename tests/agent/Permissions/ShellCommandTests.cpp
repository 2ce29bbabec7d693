#include <gtest/gtest.h>

#include "agent/Permissions/ShellCommand.hpp"
#include "core/Base/TextRules.hpp"

using namespace korvanta::agent;
using korvanta::TextRules;

// Backslash-newline pairs go where both shells remove them: outside single quotes, inside double
// quotes, never in a quoted here-document's body.
TEST(ShellCommandTests, JoinsContinuationsAsTheShellsDo) {
    struct Case {
        std::string raw;
        std::optional<std::string> joined;
    };
    const Case cases[] = {
        {"ls \\\n-la", "ls -la"},
        {"ls \\\n#'\ntouch x #'", "ls #'\ntouch x #'"},
        {"echo \"a\\\nb\" 'c\\\nd'", "echo \"ab\" 'c\\\nd'"},
        {"echo a\\\\\nb", "echo a\\\\\nb"},
        {"echo a\\\\\\\nb", "echo a\\\\b"},
        {"echo $HOME\\\n[1]", "echo $HOME[1]"},
        {"k <<'EOF'\nbody \\\nmore\nEOF", "k <<'EOF'\nbody \\\nmore\nEOF"},
        {"k \\\n--p - <<'EOF'\nx\\\nEOF\nEOF", "k --p - <<'EOF'\nx\\\nEOF\nEOF"},
        {"k <<'EOF' \\\nx\nEOF", std::nullopt},
        {"k <<EOF\nx\nEOF", std::nullopt},
        {"k <<<x", std::nullopt},
        {"echo \"<<x\"", "echo \"<<x\""},
        {"trailing \\", "trailing \\"},
        {"\\\n", ""},
    };
    for (const auto& c : cases) {
        auto joined = ShellCommand::joined(TextRules::scalars(c.raw));
        ASSERT_EQ(joined.has_value(), c.joined.has_value()) << c.raw;
        if (joined) {
            EXPECT_EQ(TextRules::utf8(*joined), *c.joined) << c.raw;
        }
    }
}

// Words as the shells hand them to the program, with what the shell may still replace.
TEST(ShellCommandTests, SplitsWordsAndMarksExpansions) {
    struct Word {
        std::string text;
        bool literal;
        bool splits;
    };
    struct Case {
        std::string command;
        std::vector<Word> words;
        bool heredoc = false;
    };
    const Case cases[] = {
        {"ls -la", {{"ls", true, false}, {"-la", true, false}}},
        {"  k \"a b\" 'c d' e\\ f  ", {{"k", true, false}, {"a b", true, false}, {"c d", true, false}, {"e f", true, false}}},
        {"k \"$HOME\" $HOME *.png ~/x =ls a=b", {{"k", true, false}, {"$HOME", false, false}, {"$HOME", false, true},
                                                 {"*.png", false, true}, {"~/x", false, true}, {"=ls", false, true},
                                                 {"a=b", true, false}}},
        {"k '*' \\* \"*\"", {{"k", true, false}, {"*", true, false}, {"*", true, false}, {"*", true, false}}},
        {"k x 2>&1", {{"k", true, false}, {"x", true, false}}},
        {"k \"2>&1\"", {{"k", true, false}, {"2>&1", true, false}}},
        {"k --p - <<'EOF'\n$(x)\nEOF", {{"k", true, false}, {"--p", true, false}, {"-", true, false}}, true},
        {"k \\\n  --json", {{"k", true, false}, {"--json", true, false}}},
        {"k \"\"", {{"k", true, false}, {"", true, false}}},
    };
    for (const auto& c : cases) {
        auto parsed = ShellCommand::parse(c.command);
        ASSERT_TRUE(parsed) << c.command;
        EXPECT_EQ(parsed->hasHeredoc, c.heredoc) << c.command;
        ASSERT_EQ(parsed->words.size(), c.words.size()) << c.command;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(parsed->words[i].utf8(), c.words[i].text) << c.command << " word " << i;
            EXPECT_EQ(parsed->words[i].isLiteral(), c.words[i].literal) << c.command << " word " << i;
            EXPECT_EQ(parsed->words[i].splits, c.words[i].splits) << c.command << " word " << i;
        }
    }
    for (const char* refused : {"k 'open", "k \"open", "k x\\", "k ; x", "k \\\n#'\nx'", "k $(x)"}) {
        EXPECT_FALSE(ShellCommand::parse(refused)) << refused;
    }
}
