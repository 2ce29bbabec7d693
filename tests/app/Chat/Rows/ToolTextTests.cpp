#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Chat/Rows/ToolText.hpp"
#include "core/Base/TextRules.hpp"
#include "tests/app/Support/GermanLocale.hpp"

using korvanta::TextRules;
using korvanta::agent::JSONValue;
using korvanta::agent::PermissionRequest;
using korvanta::app::ToolText;

namespace {

constexpr const char* root = "/home/u/Project";
constexpr const char* cli = "/home/u/.local/share/Korvanta/bin/korvanta";

JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue(JSONValue::Object(members));
}

struct SummaryCase {
    std::string name;
    JSONValue input;
    std::string cli;
    std::string summary;
};

std::vector<SummaryCase> summaryCases() {
    const std::string tool = cli;
    return {
        {"Bash", object({{"command", "ls -la"}}), tool, "ls -la"},
        {"Bash", object({{"command", "cd x &&\n  make all\n\n\tmake test  "}}), tool, "cd x && make all make test"},
        {"Bash", object({{"command", tool + " render --set set-001"}}), tool, "korvanta render --set set-001"},
        {"Bash", object({{"command", "'" + tool + "' render --set set-001"}}), tool, "korvanta render --set set-001"},
        {"Bash", object({{"command", "  \"" + tool + "\" list"}}), tool, "korvanta list"},
        {"Bash", object({{"command", "echo " + tool}}), tool, "echo " + tool},
        {"Bash", object({{"command", tool + " list"}}), "", tool + " list"},
        {"Bash", object({{"command", 42}}), tool, ""},
        {"Bash", object({}), tool, ""},
        {"Read", object({{"file_path", "/home/u/Project/.korvanta/sets/a.json"}}), tool, ".korvanta/sets/a.json"},
        {"Read", object({{"file_path", "/etc/passwd"}}), tool, "/etc/passwd"},
        {"Read", object({{"file_path", "/home/u/ProjectX/a"}}), tool, "/home/u/ProjectX/a"},
        {"Write", object({{"file_path", "/home/u/Project/b.txt"}}), tool, "b.txt"},
        {"Edit", object({{"file_path", 7}}), tool, ""},
        {"MultiEdit", object({{"file_path", "/home/u/Project/c"}}), tool, "c"},
        {"NotebookEdit", object({{"file_path", "/home/u/Project/n.ipynb"}}), tool, "n.ipynb"},
        {"Glob", object({{"pattern", "**/*.svg"}}), tool, "**/*.svg"},
        {"Grep", object({{"pattern", "TODO"}, {"path", "/x"}}), tool, "TODO"},
        {"WebFetch", object({{"url", "https://example.org/a"}}), tool, "https://example.org/a"},
        {"WebSearch", object({{"query", "icon grid"}}), tool, "icon grid"},
        {"ToolSearch", object({{"query", "q"}}), tool, "q"},
        {"Skill", object({{"skill", "korvanta-design"}}), tool, "korvanta-design"},
        {"Task", object({{"description", "Explore the set"}}), tool, "Explore the set"},
        {"Agent", object({{"description", "Render"}}), tool, "Render"},
        {"AskUserQuestion",
         object({{"questions", JSONValue::Array{object({{"question", "Which colour?"}}), object({{"question", "B"}})}}}),
         tool, "Which colour?"},
        {"AskUserQuestion", object({{"questions", JSONValue::Array{}}}), tool, ""},
        {"AskUserQuestion", object({{"questions", "Which?"}}), tool, ""},
        {"bash", object({{"command", "ls"}}), tool, "ls"},
        {"mcp__x__y", object({{"title", "Sun"}, {"name", ""}}), tool, "Sun"},
        {"mcp__x__y", object({{"zeta", "z"}, {"alpha", "a"}}), tool, "a"},
        {"mcp__x__y", object({{"count", 3}}), tool, ""},
        {"mcp__x__y", JSONValue("plain"), tool, ""},
    };
}

} // namespace

TEST(ToolTextTest, SummaryTable) {
    for (const auto& item : summaryCases()) {
        EXPECT_EQ(ToolText::summary(item.name, item.input, root, item.cli), item.summary) << item.name;
    }
}

TEST(ToolTextTest, SummaryTableUnderAGermanLocale) {
    korvanta::test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    for (const auto& item : summaryCases()) {
        EXPECT_EQ(ToolText::summary(item.name, item.input, root, item.cli), item.summary) << item.name;
    }
}

TEST(ToolTextTest, RootWithTrailingSlashActsAsWithout) {
    const JSONValue input = object({{"file_path", "/home/u/Project/a/b.png"}});
    EXPECT_EQ(ToolText::summary("Read", input, "/home/u/Project/", cli), "a/b.png");
    EXPECT_EQ(ToolText::summary("Read", input, "/home/u/Project", cli), "a/b.png");
}

TEST(ToolTextTest, OneLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"one", "one"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a\rb\vc\fd", "a b c d"},
        {"a\u0085b\u2028c\u2029d", "a b c d"},
        {"\n\na\n\n\nb\n", "a b"},
        // A piece of spaces only stays as an empty piece between the blanks.
        {"a\n   \nb", "a  b"},
        {"\t a \u00A0\u3000", "a"},
        // Non-breaking and ideographic spaces are horizontal white space; others are kept.
        {"\u00A0x\u2003", "x"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ToolText::oneLine(item.text), item.line) << item.text;
    }
}

TEST(ToolTextTest, OneLineCutsAtTwoHundredCharacters) {
    const std::string exact(200, 'x');
    EXPECT_EQ(ToolText::oneLine(exact), exact);
    EXPECT_EQ(ToolText::oneLine(exact + "y"), exact + "\u2026");
    // Characters are grapheme clusters: a flag of two scalars counts once and is never split.
    std::string flags;
    for (int index = 0; index < 201; ++index) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    const std::string line = ToolText::oneLine(flags);
    EXPECT_EQ(TextRules::graphemeCount(line), 201u);
    EXPECT_EQ(line, flags.substr(0, 200 * 8) + "\u2026");
}

TEST(ToolTextTest, BashSummaryOfLongCommandIsCut) {
    const std::string command(10'000, 'a');
    const std::string summary = ToolText::summary("Bash", object({{"command", command}}), root, cli);
    EXPECT_EQ(summary, std::string(200, 'a') + "\u2026");
}

TEST(ToolTextTest, RequestDetail) {
    auto request = [](std::string tool, JSONValue input) {
        PermissionRequest value;
        value.requestID = "req-1";
        value.toolName = std::move(tool);
        value.input = std::move(input);
        return value;
    };
    const std::string command = "  rm -rf build \n  && make\n";
    EXPECT_EQ(ToolText::request(request("Bash", object({{"command", command}})), root), command);
    const std::string longCommand(5000, 'b');
    EXPECT_EQ(ToolText::request(request("Bash", object({{"command", longCommand}})), root), longCommand);
    EXPECT_EQ(ToolText::request(request("Bash", object({{"command", 1}})), root), "");
    EXPECT_EQ(ToolText::request(request("Edit", object({{"file_path", "/home/u/Project/x.svg"}})), root), "x.svg");
    EXPECT_EQ(ToolText::request(request("Read", object({{"file_path", "/tmp/y"}})), root), "/tmp/y");
    EXPECT_EQ(ToolText::request(request("Write", object({})), root), "");
    // A change of several files shows every file it writes or removes, a move's target too.
    EXPECT_EQ(ToolText::request(request("Edit", object({{"paths", JSONValue::Array{"/home/u/Project/a.md", nullptr,
                                                                                   "/home/u/.bashrc"}}})),
                                root),
              "a.md\n/home/u/.bashrc");
    EXPECT_EQ(ToolText::request(request("WebFetch", object({})), root), "");
    EXPECT_EQ(ToolText::request(request("WebFetch", JSONValue()), root), "");
    EXPECT_EQ(ToolText::request(request("WebFetch", object({{"url", "https://a/b"}})), root),
              "{\n  \"url\": \"https://a/b\"\n}");
}

TEST(ToolTextTest, RequestDetailOfUnlistedToolIsCutAfter1200Characters) {
    // The pretty JSON of {"k": "<n times x>"} has n characters more than that of {"k": ""}.
    const std::size_t overhead = object({{"k", ""}}).rendered(true).size();
    auto detail = [overhead](std::size_t length) {
        PermissionRequest value;
        value.toolName = "mcp__tool";
        value.input = object({{"k", std::string(length - overhead, 'x')}});
        return std::pair(ToolText::request(value, root), value.input.rendered(true));
    };
    auto [whole, rendered] = detail(1200);
    ASSERT_EQ(TextRules::graphemeCount(rendered), 1200u);
    EXPECT_EQ(whole, rendered);
    auto [cut, longer] = detail(1201);
    ASSERT_EQ(TextRules::graphemeCount(longer), 1201u);
    EXPECT_EQ(cut, longer.substr(0, 1200) + "\n\u2026");
}
