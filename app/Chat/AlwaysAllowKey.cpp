#include "app/Chat/AlwaysAllowKey.hpp"

namespace korvanta::app {

namespace {

std::string member(const agent::JSONValue& input, std::string_view key) {
    const agent::JSONValue* value = input[key];
    const std::string* text = value ? value->stringPointer() : nullptr;
    return text ? *text : std::string();
}

} // namespace

std::string AlwaysAllowKey::of(const agent::PermissionRequest& request) {
    const std::string& tool = request.toolName;
    std::string argument;
    if (tool == "Bash") {
        argument = member(request.input, "command");
    } else if (tool == "Write" || tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit") {
        argument = member(request.input, "file_path");
    } else {
        return tool;
    }
    std::string key = tool;
    key += '\0';
    key += argument;
    return key;
}

} // namespace korvanta::app
