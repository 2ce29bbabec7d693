/*
 * Pins down what CodexLaunch hands to a Codex app-server: its arguments and environment, the
 * configuration and thread parameters, the instruction text with its hash, and the shell line for
 * a terminal. The builders are mostly compared by exact value, so a changed key, default or
 * wording has to be changed here too. Results build on one another: the object from config
 * reappears inside common, and developerInstructions ends with the text of note. One test leaves
 * pure strings and runs the command line through /bin/sh, because only a shell shows whether the
 * quoting holds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {
namespace {

TEST(CodexLaunch, Constants) {
    EXPECT_EQ(CodexLaunch::arguments(), std::vector<std::string>{"app-server"});
    EXPECT_EQ(CodexLaunch::clientName, "korvanta");
    EXPECT_EQ(CodexLaunch::builtInServers(), (std::set<std::string>{"codex_apps", "cua_repl"}));
}

TEST(CodexLaunch, ConfigSwitchesOffCleanlyNamedServers) {
    JSONValue::Object empty = CodexLaunch::config({});
    // Six switches plus notify make seven, so the count also catches an additional entry that the
    // key checks below would not notice.
    EXPECT_EQ(empty.size(), 7u);
    for (const char* key : {"features.plugins", "features.apps", "features.hooks", "features.memories",
                            "features.multi_agent", "skills.include_instructions"}) {
        ASSERT_TRUE(empty.contains(key)) << key;
        EXPECT_EQ(empty.at(key), JSONValue(false)) << key;
    }
    EXPECT_EQ(empty.at("notify"), JSONValue(JSONValue::Array{}));

    // Twelve names go in and four keys come out. The two built-in names are left alone, the second
    // github adds nothing, and my.server, the empty name, "has space", the zero-width space and
    // the stray byte FF are refused. A dot matters because the key is itself a dotted path,
    // mcp_servers.NAME.enabled.
    JSONValue::Object withServers = CodexLaunch::config(
        {"codex_apps", "github", "my.server", "", "cua_repl", "ty\xC3\xB6kalu", "a_b-c", "has space", "x\xE2\x80\x8B",
         "\xD9\xA3\xE0\xA4\x95\xE0\xA4\xBF", "github", "bad\xFF"});
    std::vector<std::string> added;
    // The expected list is in byte order of the keys, not in input order: a, g, t, then the lead
    // byte D9. The comparison relies on the object iterating that way.
    for (const auto& [key, value] : withServers) {
        if (key.starts_with("mcp_servers.")) {
            added.push_back(key);
            EXPECT_EQ(value, JSONValue(false));
        }
    }
    // A digit of another script and a combining mark count as alphanumeric; a zero-width space does not.
    EXPECT_EQ(added, (std::vector<std::string>{"mcp_servers.a_b-c.enabled", "mcp_servers.github.enabled",
                                               "mcp_servers.ty\xC3\xB6kalu.enabled",
                                               "mcp_servers.\xD9\xA3\xE0\xA4\x95\xE0\xA4\xBF.enabled"}));
}

TEST(CodexLaunch, ThreadParameters) {
    JSONValue::Object common = CodexLaunch::common("/p", std::nullopt, {});
    // Without a model the key is absent altogether, rather than present with a null.
    EXPECT_FALSE(common.contains("model"));
    EXPECT_EQ(common.at("cwd"), JSONValue("/p"));
    EXPECT_EQ(common.at("approvalPolicy"), JSONValue("untrusted"));
    EXPECT_EQ(common.at("sandbox"), JSONValue("danger-full-access"));
    EXPECT_EQ(common.at("config"), JSONValue(CodexLaunch::config({})));
    EXPECT_EQ(CodexLaunch::common("/p", "gpt-x", {}).at("model"), JSONValue("gpt-x"));

    JSONValue start = CodexLaunch::threadStart("/p", std::nullopt, "rules", {"s"});
    ASSERT_TRUE(start.object());
    // Four shared entries (cwd, approvalPolicy, sandbox, config) plus developerInstructions and
    // dynamicTools make six; no model was given.
    EXPECT_EQ(start.object()->size(), 6u);
    EXPECT_EQ(*start["developerInstructions"], JSONValue("rules"));
    ASSERT_TRUE(start["dynamicTools"]->array());
    // Has to be an ASSERT, since the next line reads element 0.
    ASSERT_EQ(start["dynamicTools"]->array()->size(), 1u);
    EXPECT_EQ(*(*start["dynamicTools"]->array())[0]["name"], JSONValue("AskUserQuestion"));
    EXPECT_FALSE(start["threadId"]);

    JSONValue resume = CodexLaunch::threadResume("t-1", "/p", "m", {});
    // Six again, but a different mix: threadId and model join the four shared entries, while the
    // instructions and the tools belong to a start only.
    EXPECT_EQ(resume.object()->size(), 6u);
    EXPECT_EQ(*resume["threadId"], JSONValue("t-1"));
    EXPECT_EQ(*resume["model"], JSONValue("m"));
    EXPECT_FALSE(resume["developerInstructions"]);
    EXPECT_FALSE(resume["dynamicTools"]);
}

TEST(CodexLaunch, AskUserQuestionSchema) {
    const JSONValue& tool = CodexLaunch::askUserQuestion();
    EXPECT_EQ(*tool["type"], JSONValue("function"));
    EXPECT_EQ(*tool["name"], JSONValue("AskUserQuestion"));
    // Counts Unicode scalars, not bytes. An edit that changes the length of the description shows
    // up here without the text being repeated.
    EXPECT_EQ(TextRules::scalarCount(*tool["description"]->string()), 207u);

    const JSONValue& schema = *tool["inputSchema"];
    // Collects keys in iteration order, so comparing with a sorted list fixes the exact set: an
    // unexpected key fails just like a missing one.
    auto keys = [](const JSONValue& object) {
        std::vector<std::string> names;
        for (const auto& [key, value] : *object.object()) {
            names.push_back(key);
        }
        return names;
    };
    // Two shapes recur down the schema: the schema itself, a question and an option are closed
    // objects, while questions and options are lists with bounds.
    const std::vector<std::string> objectKeys = {"additionalProperties", "properties", "required", "type"};
    const std::vector<std::string> listKeys = {"items", "maxItems", "minItems", "type"};
    EXPECT_EQ(keys(schema), objectKeys);
    EXPECT_EQ(*schema["additionalProperties"], JSONValue(false));
    EXPECT_EQ(*schema["required"], JSONValue(JSONValue::Array{"questions"}));

    const JSONValue& questions = *(*schema["properties"])["questions"];
    EXPECT_EQ(keys(questions), listKeys);
    EXPECT_EQ(*questions["minItems"], JSONValue(1));
    EXPECT_EQ(*questions["maxItems"], JSONValue(4));

    const JSONValue& question = *questions["items"];
    EXPECT_EQ(keys(question), objectKeys);
    EXPECT_EQ(*question["additionalProperties"], JSONValue(false));
    // Compared as an array, so the order of the names counts here, unlike in the key lists.
    EXPECT_EQ(*question["required"], JSONValue(JSONValue::Array{"question", "header", "options", "multiSelect"}));
    const JSONValue& props = *question["properties"];
    EXPECT_EQ(*props["question"], JSONValue(JSONValue::Object{{"type", "string"}}));
    EXPECT_EQ(*props["header"], JSONValue(JSONValue::Object{{"type", "string"}, {"description", "A chip label, at most 12 characters."}}));
    EXPECT_EQ(*props["multiSelect"], JSONValue(JSONValue::Object{{"type", "boolean"}}));

    const JSONValue& options = *props["options"];
    EXPECT_EQ(keys(options), listKeys);
    EXPECT_EQ(*options["minItems"], JSONValue(2));
    EXPECT_EQ(*options["maxItems"], JSONValue(4));
    const JSONValue& option = *options["items"];
    EXPECT_EQ(keys(option), objectKeys);
    EXPECT_EQ(*option["additionalProperties"], JSONValue(false));
    EXPECT_EQ(*option["required"], JSONValue(JSONValue::Array{"label", "description"}));
    EXPECT_EQ(*option["properties"], JSONValue(JSONValue::Object{{"label", JSONValue::Object{{"type", "string"}}},
                                                                 {"description", JSONValue::Object{{"type", "string"}}}}));
}

TEST(CodexLaunch, Note) {
    std::string_view note = CodexLaunch::note();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on line feeds and keeps empty lines as well as the text after the last feed. A
    // trailing newline in the note would therefore add an eleventh, empty entry and fail the count
    // below.
    for (;;) {
        std::size_t end = note.find('\n', start);
        lines.emplace_back(note.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "## Codex");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].starts_with("- ") && lines[2].find("`view_image`") != std::string::npos);
    EXPECT_TRUE(lines[3].starts_with("- ") && lines[3].find("`korvanta`") != std::string::npos);
    EXPECT_TRUE(lines[4].starts_with("- ") && lines[4].find("`AskUserQuestion`") != std::string::npos);
    // These five lines continue the third bullet: exactly two spaces put them under its text, and
    // a third space would fail.
    for (std::size_t i = 5; i < 10; ++i) {
        EXPECT_TRUE(lines[i].starts_with("  ") && lines[i][2] != ' ') << lines[i];
    }
    EXPECT_TRUE(note.ends_with("answer field."));
    EXPECT_GT(note.size(), 600u);
    EXPECT_LT(note.size(), 800u);
}

TEST(CodexLaunch, DeveloperInstructions) {
    // The part after the caller's text is the same for each input: a blank line, the note and one
    // closing newline.
    const std::string tail = "\n\n" + std::string(CodexLaunch::note()) + "\n";
    EXPECT_EQ(CodexLaunch::developerInstructions("Design icons.\n\n\n  \t"), "Design icons." + tail);
    EXPECT_EQ(CodexLaunch::developerInstructions("Design icons."), "Design icons." + tail);
    // E2 80 83 is an em space and C2 85 the next-line control, so the trimming must know Unicode
    // whitespace and not just ASCII.
    EXPECT_EQ(CodexLaunch::developerInstructions("Design icons.\xE2\x80\x83\xC2\x85"), "Design icons." + tail);
    EXPECT_EQ(CodexLaunch::developerInstructions("  keep leading"), "  keep leading" + tail);
    // Empty instructions do not suppress the separator; the result then begins with two newlines.
    EXPECT_EQ(CodexLaunch::developerInstructions(""), tail);
    EXPECT_TRUE(CodexLaunch::developerInstructions("x").ends_with("answer field.\n"));
}

TEST(CodexLaunch, InstructionsHash) {
    // The first 24 hex digits of the SHA-256 digest, which is 12 of its 32 bytes.
    EXPECT_EQ(CodexLaunch::instructionsHash("abc"), "ba7816bf8f01cfea414140de");
    EXPECT_EQ(CodexLaunch::instructionsHash(""), "e3b0c44298fc1c149afbf4c8");
    std::string hash = CodexLaunch::instructionsHash(CodexLaunch::developerInstructions("p"));
    EXPECT_EQ(hash.size(), 24u);
    EXPECT_TRUE(std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    // The text is hashed as it stands, without trimming, so one trailing newline is enough to give
    // another value.
    EXPECT_NE(CodexLaunch::instructionsHash("rules"), CodexLaunch::instructionsHash("rules\n"));
}

TEST(CodexLaunch, EnvironmentIsTheLoginEnvironmentWithoutTimeLimits) {
    Environment login = {{"PATH", "/usr/bin:/bin"}, {"PWD", "/elsewhere"}, {"HOME", "/home/u"}};
    Environment env = CodexLaunch::environment(login, "/work/project", "/opt/korvanta/bin/");
    // The tool directory goes to the end of PATH, losing its trailing slash, so programs found
    // through the login PATH keep precedence. PWD follows the project directory instead of the
    // login shell's.
    EXPECT_EQ(env, (Environment{{"PATH", "/usr/bin:/bin:/opt/korvanta/bin"}, {"PWD", "/work/project"}, {"HOME", "/home/u"}}));
    EXPECT_EQ(CodexLaunch::environment(login, "/p", std::nullopt).at("PATH"), "/usr/bin:/bin");
    EXPECT_FALSE(env.contains("BASH_DEFAULT_TIMEOUT_MS"));
}

TEST(CodexLaunch, TerminalCommand) {
    EXPECT_EQ(CodexLaunch::terminalCommand("/usr/bin/codex", std::nullopt), "exec /usr/bin/codex");
    // Quotes appear only where a word needs them: the path with a space gets them, the id stays
    // bare.
    EXPECT_EQ(CodexLaunch::terminalCommand("/opt/my tools/codex", "019a-b_c.1"),
              "exec '/opt/my tools/codex' resume 019a-b_c.1");
    // A stored thread id that is no plain token never reaches the command line.
    EXPECT_EQ(CodexLaunch::terminalCommand("codex", "--yolo"), "exec codex");
    EXPECT_EQ(CodexLaunch::terminalCommand("codex", "x; touch pwned"), "exec codex");
    EXPECT_EQ(CodexLaunch::terminalCommand("codex", ""), "exec codex");
}

TEST(CodexLaunch, TerminalCommandReachesARealShellIntact) {
    // A stand-in `codex` that prints its arguments one per line, under a path a shell would split.
    test::TempDir dir;
    // Each part of the name defeats a simpler quoting: the space splits a bare word, the
    // apostrophe ends a single-quoted one, and $(here) would run inside double quotes.
    std::filesystem::create_directories(dir / "it's $(here)");
    std::filesystem::path codex = dir / "it's $(here)" / "codex";
    test::writeFile(codex, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    // The shell line uses exec on this file, which fails without the execute bit.
    std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
    std::string line = CodexLaunch::terminalCommand(codex.string(), "t-1.2");
    // The line travels as a single -c argument, so it is this shell that does the splitting and
    // unquoting under test.
    Subprocess::Output out = Subprocess::run("/bin/sh", {"-c", line}, currentEnvironment(), 20);
    EXPECT_EQ(out.status, 0) << out.stderr_;
    EXPECT_EQ(out.stdout_, "resume\nt-1.2\n");
}

TEST(CodexLaunch, ThreadIDRule) {
    for (const char* good : {"019a4d2e-7b1c-7f00-9a3e-1b2c3d4e5f60", "t_1.2", "a"}) {
        EXPECT_TRUE(CodexLaunch::isThreadID(good)) << good;
    }
    // Covers a leading dash, which a command would read as an option, the directory names . and
    // .., separators, shell characters, and a trailing newline, which a pattern ending in $ can
    // let through.
    for (const char* bad : {"", "-x", "--yolo", "..", ".", "a/b", "../t", "a b", "t;rm", "t\n"}) {
        EXPECT_FALSE(CodexLaunch::isThreadID(bad)) << bad;
    }
}

} // namespace
} // namespace korvanta::agent
