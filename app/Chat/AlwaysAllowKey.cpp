#include "app/Chat/AlwaysAllowKey.hpp"

namespace korvanta::app {

namespace {

const std::string* member(const agent::JSONValue& input, std::string_view key) {
    const agent::JSONValue* value = input[key];
    return value ? value->stringPointer() : nullptr;
}

} // namespace

std::optional<std::string> AlwaysAllowKey::of(const agent::PermissionRequest& request) {
    const std::string& tool = request.toolName;
    const std::string* argument = nullptr;
    if (tool == "Bash") {
        argument = member(request.input, "command");
        // A command is remembered with the folder it runs in, when the agent names one: the
        // same command elsewhere reads and writes other files.
        if (const agent::JSONValue* cwd = request.input["cwd"]) {
            if (argument == nullptr || cwd->stringPointer() == nullptr) {
                return std::nullopt;
            }
            return tool + '\x02' + agent::JSONValue(agent::JSONValue::Array{*argument, *cwd}).rendered(false);
        }
    } else if (tool == "Write" || tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit") {
        argument = member(request.input, "file_path");
        if (argument == nullptr) {
            const agent::JSONValue* paths = request.input["paths"];
            const agent::JSONValue::Array* list = paths ? paths->array() : nullptr;
            if (list == nullptr || list->empty()) {
                return std::nullopt;
            }
            for (const auto& path : *list) {
                if (path.stringPointer() == nullptr) {
                    return std::nullopt;
                }
            }
            return tool + '\x01' + paths->rendered(false);
        }
    } else if (tool == "Read" || tool == "NotebookRead" || tool == "LS" || tool == "Grep") {
        // A read is remembered with what it reads: "always allow" for one file outside the
        // project allows no other file.
        argument = member(request.input, tool == "Read" ? "file_path" : tool == "NotebookRead" ? "notebook_path" : "path");
    } else if (tool == "Glob") {
        // Its pattern may lead out of its folder on its own ("/home/u/.ssh/*").
        const std::string* folder = member(request.input, "path");
        const std::string* pattern = member(request.input, "pattern");
        if (folder == nullptr || pattern == nullptr) {
            return std::nullopt;
        }
        return tool + '\x03' + agent::JSONValue(agent::JSONValue::Array{*folder, *pattern}).rendered(false);
    } else {
        return tool;
    }
    if (argument == nullptr) {
        return std::nullopt;
    }
    std::string key = tool;
    key += '\0';
    key += *argument;
    return key;
}

} // namespace korvanta::app
