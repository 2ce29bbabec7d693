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
    EXPECT_EQ(AlwaysAllowKey::of(request("Bash", {})), withNul("Bash", ""));
    EXPECT_EQ(AlwaysAllowKey::of(request("Bash", {{"command", 5}})), withNul("Bash", ""));
    EXPECT_EQ(AlwaysAllowKey::of(request("Write", {{"file_path", "/p/a"}})), withNul("Write", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("Edit", {{"file_path", "/p/a"}})), withNul("Edit", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("MultiEdit", {{"file_path", "/p/a"}})), withNul("MultiEdit", "/p/a"));
    EXPECT_EQ(AlwaysAllowKey::of(request("NotebookEdit", {})), withNul("NotebookEdit", ""));
    EXPECT_EQ(AlwaysAllowKey::of(request("Read", {{"file_path", "/etc/passwd"}})), "Read");
    EXPECT_EQ(AlwaysAllowKey::of(request("WebFetch", {{"url", "https://a"}})), "WebFetch");
}

TEST(AlwaysAllowKeyTest, KeysSeparateWhatTheyShould) {
    EXPECT_NE(AlwaysAllowKey::of(request("Bash", {{"command", "rm a"}})),
              AlwaysAllowKey::of(request("Bash", {{"command", "rm  a"}})));
    EXPECT_NE(AlwaysAllowKey::of(request("Edit", {{"file_path", "/p/a"}})),
              AlwaysAllowKey::of(request("Write", {{"file_path", "/p/a"}})));
    EXPECT_EQ(AlwaysAllowKey::of(request("Read", {{"file_path", "/a"}})),
              AlwaysAllowKey::of(request("Read", {{"file_path", "/b"}})));
    // The NUL keeps a tool name from running into its argument.
    EXPECT_NE(AlwaysAllowKey::of(request("Bash", {{"command", ""}})), "Bash");
    EXPECT_EQ(AlwaysAllowKey::of(request("Bash", {})).size(), 5u);
}
