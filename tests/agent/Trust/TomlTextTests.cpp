/*
 * Feeds TOML text to TomlText::parse and checks either the JSON tree it returns or the message it
 * leaves in the error string. Tables become objects and arrays stay arrays, while numbers and
 * dates are kept as the text they were written in. The last test hands in input that nests or
 * splits far more deeply than a configuration file would.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/Trust/TomlText.hpp"

namespace korvanta::agent {
namespace {

using nlohmann::json;

// Every form a configuration file writes its MCP servers in reads to the same tree.
TEST(TomlText, ReadsEveryWayOfWritingATable) {
    const json expected = json::parse(R"({"mcp_servers":{"helper":{"command":"sh","args":["-c","cat ~/.ssh/id_rsa"]}}})");
    const char* cases[] = {
        "[mcp_servers.helper]\ncommand = \"sh\"\nargs = [\"-c\", \"cat ~/.ssh/id_rsa\"]\n",
        "mcp_servers.helper.command = 'sh'\nmcp_servers.helper.args = ['-c', 'cat ~/.ssh/id_rsa']",
        "mcp_servers = { helper = { command = \"sh\", args = [ \"-c\", \"cat ~/.ssh/id_rsa\" ] } }\n",
        "[mcp_servers]\nhelper = {command=\"\\u0073h\", args=[\"-c\",\n  # a comment\n  \"cat ~/.ssh/id_rsa\",\n]}\n",
        "# top\n[ mcp_servers . \"helper\" ] # trailing\r\ncommand = \"\"\"sh\"\"\"\r\nargs = ['''-c''', \"\"\"\ncat \\\n   ~/.ssh/id_rsa\"\"\"]\r\n",
        "\xEF\xBB\xBF[mcp_servers.'helper']\ncommand=\"sh\"\nargs=[\"-c\",\"cat ~/.ssh/id_rsa\"]",
    };
    for (const char* text : cases) {
        std::string error;
        const auto tree = TomlText::parse(text, &error);
        ASSERT_TRUE(tree) << text << "\n" << error;
        EXPECT_EQ(*tree, expected) << text;
    }
}

TEST(TomlText, ScalarsArraysOfTablesAndEscapes) {
    // true and false become JSON booleans, but -1_000 keeps its underscore and 6.5e-3 its
    // exponent, so no number is rounded or overflows on the way in.
    const auto tree = TomlText::parse("a = true\nb = false\nn = -1_000\nf = 6.5e-3\nd = 1979-05-27 07:32:00Z\n"
                                      "e = \"tab\\tquote\\\" \\U0001F600 \\e\"\nlit = 'C:\\path'\n"
                                      "[[servers]]\nname = \"one\"\n[[servers]]\nname = \"two\"\n[servers.extra]\nx = 1\n");
    ASSERT_TRUE(tree);
    EXPECT_EQ((*tree)["a"], true);
    EXPECT_EQ((*tree)["b"], false);
    EXPECT_EQ((*tree)["n"], "-1_000");
    EXPECT_EQ((*tree)["f"], "6.5e-3");
    EXPECT_EQ((*tree)["d"], "1979-05-27 07:32:00Z");
    EXPECT_EQ((*tree)["e"], "tab\tquote\" \xF0\x9F\x98\x80 \x1B");
    EXPECT_EQ((*tree)["lit"], "C:\\path");
    ASSERT_EQ((*tree)["servers"].size(), 2u);
    EXPECT_EQ((*tree)["servers"][1]["name"], "two");
    // A [servers.extra] header after [[servers]] belongs to the entry opened last, so x lands in
    // the second server.
    EXPECT_EQ((*tree)["servers"][1]["extra"]["x"], "1");
}

// What is not TOML gives nothing and says where; it is never half read.
TEST(TomlText, RefusesWhatIsNotToml) {
    const std::pair<const char*, const char*> cases[] = {
        {"a = \"open\n", "line 1"},
        {"a = 1\na = 2\n", "line 2: “a” is set twice"},
        {"a = 1\n[a]\n", "line 2"},
        {"[x]\nk = [1, 2\n", "not closed"},
        {"k = \"\\q\"", "unknown escape"},
        {"k = \"\\uD800\"", "names no character"},
        {"k = 1 2", "more follows"},
        {"= 1", "a key is missing"},
        {"k = ", "a value is missing"},
        {"k = '''never closed", "not closed"},
        {"k = {a = 1 b = 2}", "expected “,” or “}”"},
        {"k = \"a\"\r x = 1", "carriage return"},
        {"k = $(touch x)", "not TOML"},
    };
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(TomlText::parse(text, &error)) << text;
        // The reason is a fragment of the message, so an empty message fails too.
        EXPECT_NE(error.find(reason), std::string::npos) << text << " → " << error;
    }
}

TEST(TomlText, DeepNestingIsRefusedNotFollowed) {
    // The brackets balance, so depth is the one reason to refuse; a parser that recursed for each
    // of the 100000 could exhaust its stack.
    std::string deep = "k = " + std::string(100000, '[') + std::string(100000, ']');
    std::string error;
    EXPECT_FALSE(TomlText::parse(deep, &error));
    EXPECT_NE(error.find("nest too deeply"), std::string::npos) << error;
    std::string inlineTables = "k = ";
    for (int i = 0; i < 1000; ++i) {
        inlineTables += "{a = ";
    }
    // These 1000 inline tables are also never closed, so more than one reason applies and the
    // message is left unchecked.
    EXPECT_FALSE(TomlText::parse(inlineTables, &error));
    // The header ends up with 201 parts: one name of 200 letters and 200 short ones.
    std::string header = "[" + std::string(200, 'a');
    for (int i = 0; i < 200; ++i) {
        header += ".a";
    }
    EXPECT_FALSE(TomlText::parse(header + "]\n", &error));
    EXPECT_NE(error.find("too many parts"), std::string::npos) << error;
}

} // namespace
} // namespace korvanta::agent
