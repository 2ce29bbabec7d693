#include <gtest/gtest.h>

#include "app/Chat/AlwaysAllowKey.hpp"

using korvanta::agent::JSONValue;
using korvanta::agent::PermissionRequest;
using korvanta::app::AlwaysAllowKey;

namespace {

PermissionRequest request(std::string tool, JSONValue::Object input) {
    PermissionRequest value;
    value.requestID = "req";
    value.toolName = std::move(tool);
    value.input = JSONValue(std::move(input));
    return value;
}

std::string withNul(std::string_view tool, std::string_view argument) {
    std::string key(tool);
    key += '\0';
    key += argument;
    return key;
}

} // namespace

TEST(AlwaysAllowKeyTest, KeyTable) {
    EXPECT_EQ(AlwaysAllowKey::of(request("Bash", {{"command", "make"}})), withNul("Bash", "make"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Write", {{"file_path", "/p/a"}})), withNul("Write", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Edit", {{"file_path", "/p/a"}})), withNul("Edit", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("MultiEdit", {{"file_path", "/p/a"}})), withNul("MultiEdit", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Read", {{"file_path", "/etc/passwd"}})), withNul("Read", "/etc/passwd"));
    EXPECT_EQ(AlwaysAllowKey::of(request("NotebookRead", {{"notebook_path", "/n.ipynb"}})), withNul("NotebookRead", "/n.ipynb"));
    EXPECT_EQ(AlwaysAllowKey::of(request("LS", {{"path", "/srv"}})), withNul("LS", "/srv"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Grep", {{"pattern", "x"}, {"path", "/srv"}})), withNul("Grep", "/srv"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Glob", {{"pattern", "*.md"}, {"path", "/srv"}})),
              std::string("Glob\x03[\"/srv\",\"*.md\"]"));
    EXPECT_EQ(AlwaysAllowKey::of(request("WebFetch", {{"url", "https://a"}})), "WebFetch");
    EXPECT_EQ(AlwaysAllowKey::of(request("Edit", {{"paths", JSONValue::Array{"/p/a", "/p/b"}}})),
              std::string("Edit\x01[\"/p/a\",\"/p/b\"]"));
    // A request without its argument is never remembered: its key would stand for every other
    // request that lacks it (a change of several files used to key on an empty path).
    const JSONValue::Object missing[] = {
        {},
        {{"command", 5}},
        {{"file_path", 1}},
        {{"paths", JSONValue::Array{}}},
        {{"paths", JSONValue::Array{"/p/a", nullptr}}},
        {{"paths", "/p/a"}},
    };
    for (const char* tool : {"Bash", "Write", "Edit", "MultiEdit", "NotebookEdit", "Read", "NotebookRead", "LS", "Grep", "Glob"}) {
        for (const auto& input : missing) {
            if (std::string_view(tool) == "Bash" && input.contains("paths")) {
                continue;
            }
            EXPECT_FALSE(AlwaysAllowKey::of(request(tool, input))) << tool << " " << JSONValue(input).rendered(false);
        }
    }
}

TEST(AlwaysAllowKeyTest, KeysSeparateWhatTheyShould) {
    EXPECT_NE(AlwaysAllowKey::of(request("Bash", {{"command", "rm a"}})),
              AlwaysAllowKey::of(request("Bash", {{"command", "rm  a"}})));
    EXPECT_NE(AlwaysAllowKey::of(request("Edit", {{"file_path", "/p/a"}})),
              AlwaysAllowKey::of(request("Write", {{"file_path", "/p/a"}})));
    // "Always allow" for one read outside the project lets no other file be read: the ssh
    // folder stays behind a card after a source file elsewhere was allowed.
    EXPECT_NE(AlwaysAllowKey::of(request("Read", {{"file_path", "/src/lib/a.h"}})),
              AlwaysAllowKey::of(request("Read", {{"file_path", "/home/u/.ssh/id_rsa"}})));
    EXPECT_NE(AlwaysAllowKey::of(request("Grep", {{"pattern", "x"}, {"path", "/src"}})),
              AlwaysAllowKey::of(request("Grep", {{"pattern", "x"}, {"path", "/home/u"}})));
    EXPECT_NE(AlwaysAllowKey::of(request("Glob", {{"pattern", "*"}, {"path", "/src"}})),
              AlwaysAllowKey::of(request("Glob", {{"pattern", "/home/u/.ssh/*"}, {"path", "/src"}})));
    EXPECT_NE(AlwaysAllowKey::of(request("Read", {{"file_path", "/a"}})), AlwaysAllowKey::of(request("LS", {{"path", "/a"}})));
    // The NUL keeps a tool name from running into its argument.
    EXPECT_NE(AlwaysAllowKey::of(request("Bash", {{"command", ""}})), "Bash");
    // Changes of several files: each list its own key, never one path's key.
    auto several = [](JSONValue::Array paths) { return AlwaysAllowKey::of(request("Edit", {{"paths", std::move(paths)}})); };
    EXPECT_NE(several({"/p/a", "/p/b"}), several({"/p/a", "/etc/b"}));
    EXPECT_NE(several({"/p/a", "/p/b"}), several({"/p/a"}));
    EXPECT_NE(several({"/p/a,/p/b"}), several({"/p/a", "/p/b"}));
    EXPECT_NE(several({"/p/a"}), AlwaysAllowKey::of(request("Edit", {{"file_path", "/p/a"}})));
}

// A command is remembered with the folder it runs in, when the agent names one: "always allow"
// for `cat notes.md` in the project allows nothing in the ssh folder.
TEST(AlwaysAllowKeyTest, CommandsKeyOnTheirFolder) {
    auto command = [](JSONValue::Object input) { return AlwaysAllowKey::of(request("Bash", std::move(input))); };
    const auto inProject = command({{"command", "cat notes.md"}, {"cwd", "/p"}});
    ASSERT_TRUE(inProject);
    EXPECT_EQ(inProject, command({{"command", "cat notes.md"}, {"cwd", "/p"}}));
    EXPECT_NE(inProject, command({{"command", "cat notes.md"}, {"cwd", "/home/u/.ssh"}}));
    EXPECT_NE(inProject, command({{"command", "cat notes.md"}}));
    // The two texts cannot run into each other.
    EXPECT_NE(command({{"command", "a"}, {"cwd", "b\",\"c"}}), command({{"command", "a\",\"b"}, {"cwd", "c"}}));
    EXPECT_FALSE(command({{"command", "ls"}, {"cwd", 7}}));
    EXPECT_FALSE(command({{"cwd", "/p"}}));
}
