#pragma once

#include <string>
#include <utility>

#include "agent/Permissions/PermissionPolicy.hpp"
#include "agent/Conversation/JSONValue.hpp"

// The tool requests the permission tests judge, written the way the agents send them.
namespace korvanta::test::requests {

inline constexpr agent::PermissionPolicy::Decision allow = agent::PermissionPolicy::Decision::allow;
inline constexpr agent::PermissionPolicy::Decision ask = agent::PermissionPolicy::Decision::ask;

inline agent::JSONValue object(agent::JSONValue::Object members) { return agent::JSONValue(std::move(members)); }
// A shell command.
inline agent::JSONValue bash(std::string command) { return object({{"command", std::move(command)}}); }
// A file read or written by its path.
inline agent::JSONValue path(std::string file) { return object({{"file_path", std::move(file)}}); }
// A search for the word SECRET in a folder.
inline agent::JSONValue grep(std::string folder) { return object({{"pattern", "SECRET"}, {"path", std::move(folder)}}); }
// A command as Codex asks for it: with the folder it runs in.
inline agent::JSONValue bashIn(std::string command, agent::JSONValue cwd) {
    return object({{"command", std::move(command)}, {"cwd", std::move(cwd)}});
}

// One request of a table and the answer it should get.
struct Case {
    std::string tool;
    agent::JSONValue input;
    agent::PermissionPolicy::Decision expected;
};

inline std::string describe(const Case& c) { return c.tool + " " + c.input.rendered(false); }

} // namespace korvanta::test::requests
