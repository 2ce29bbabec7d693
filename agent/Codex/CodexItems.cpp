/*
 * Maps one thread item to chat messages, chosen by its type string. A text item gives a single
 * message; a tool item gives a call and a result, which share the item's id so that they can be
 * matched. The tool call is worked out first and decides whether the item is a tool at all; the
 * outcome is then read from the status and the type's own output members. Missing strings fall
 * back to empty ones instead of dropping the item. Nothing is stored here: a change list
 * remembered from earlier is handed in by the caller.
 */
#include "agent/Codex/CodexItems.hpp"

#include "agent/Codex/CodexCommand.hpp"
#include "agent/Conversation/JSONMembers.hpp"

namespace korvanta::agent {

namespace {

using json = nlohmann::json;

std::string stringOrEmpty(const json& object, std::string_view key) {
    return JSONMembers::string(object, key).value_or("");
}

// An item without a status counts as completed, so its absence does not mark the result as an
// error.
std::string statusOf(const json& item) { return JSONMembers::string(item, "status").value_or("completed"); }

// The texts of the parts of an array that have a string "text", joined by line feeds.
std::string partTexts(const json* parts) {
    std::string text;
    // A flag is used instead of testing whether `text` is empty, because an empty first part still
    // gets its separator: "" and "b" give a line feed and then "b".
    bool first = true;
    if (!parts || !parts->is_array()) {
        return text;
    }
    for (const auto& part : *parts) {
        if (auto value = JSONMembers::string(part, "text")) {
            if (!first) {
                text += "\n";
            }
            text += *value;
            first = false;
        }
    }
    return text;
}

// A call without arguments gets an empty object; a member that is present is passed on whatever
// its JSON type.
JSONValue argumentsOf(const json& item) {
    const json* arguments = JSONMembers::member(item, "arguments");
    return arguments ? JSONValue(*arguments) : JSONValue(JSONValue::Object{});
}

} // namespace

std::vector<AgentMessage> CodexItems::messages(const json& item, const std::optional<std::vector<Change>>& changes) {
    auto id = JSONMembers::string(item, "id");
    auto type = JSONMembers::string(item, "type");
    if (!id || !type) {
        return {};
    }
    if (*type == "agentMessage") {
        return {agentMessage(*id, stringOrEmpty(item, "text"))};
    }
    if (*type == "userMessage") {
        if (auto message = userMessage(*id, item)) {
            return {std::move(*message)};
        }
        return {};
    }
    // The item's own list wins even when it is an empty array. The remembered one is used when
    // fileChanges gives nothing, and without either the list is empty.
    std::vector<Change> list = fileChanges(item).value_or(changes.value_or(std::vector<Change>{}));
    auto call = toolUse(*type, item, list);
    // This has to be checked before the outcome is built, because toolResult does not reject
    // unknown types and would return a result for them as well.
    if (!call) {
        return {};
    }
    ToolOutcome outcome = toolResult(*type, item);
    std::vector<AgentMessage> result;
    result.push_back(toolMessage(*id, std::move(call->name), std::move(call->input)));
    result.push_back(resultMessage(*id, std::move(outcome.text), outcome.isError));
    return result;
}

std::optional<CodexItems::ToolCall> CodexItems::toolUse(std::string_view type, const json& item,
                                                        const std::vector<Change>& changes) {
    if (type == "commandExecution") {
        return ToolCall{"Bash", JSONValue::Object{{"command", CodexCommand::unwrap(stringOrEmpty(item, "command"))}}};
    }
    if (type == "imageView") {
        return ToolCall{"Read", JSONValue::Object{{"file_path", stringOrEmpty(item, "path")}}};
    }
    if (type == "fileChange") {
        std::vector<const Change*> named;
        for (const auto& change : changes) {
            if (!change.path.empty()) {
                named.push_back(&change);
            }
        }
        // "Write" needs exactly one change with a path, and that one an "add". Adding a.txt and
        // b.txt gives "Edit" with the path "a.txt, b.txt"; without any named change it is "Edit"
        // with an empty path.
        std::string name = named.size() == 1 && named.front()->kind == "add" ? "Write" : "Edit";
        std::string paths;
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (i > 0) {
                paths += ", ";
            }
            paths += named[i]->path;
        }
        return ToolCall{std::move(name), JSONValue::Object{{"file_path", std::move(paths)}}};
    }
    if (type == "mcpToolCall") {
        // Server "fs" and tool "read" give "mcp__fs__read".
        return ToolCall{"mcp__" + stringOrEmpty(item, "server") + "__" + stringOrEmpty(item, "tool"),
                        argumentsOf(item)};
    }
    if (type == "webSearch") {
        return ToolCall{"WebSearch", JSONValue::Object{{"query", stringOrEmpty(item, "query")}}};
    }
    if (type == "dynamicToolCall") {
        return ToolCall{stringOrEmpty(item, "tool"), argumentsOf(item)};
    }
    return std::nullopt;
}

// Status decides most outcomes, but the order of the checks matters where an item carries several
// signals, such as an error object beside a result.
CodexItems::ToolOutcome CodexItems::toolResult(std::string_view type, const json& item) {
    const std::string status = statusOf(item);
    if (type == "commandExecution") {
        std::string output = stringOrEmpty(item, "aggregatedOutput");
        if (status == "declined") {
            return {output.empty() ? "Declined" : std::move(output), true};
        }
        if (status == "failed") {
            // The output says most about a failure, so it comes first, then the exit code, then a
            // bare "Failed". The exit code is not looked at for other statuses, so a completed
            // command is no error whatever its code.
            if (!output.empty()) {
                return {std::move(output), true};
            }
            if (auto code = JSONMembers::integer(item, "exitCode")) {
                return {"Exit code " + std::to_string(*code), true};
            }
            return {"Failed", true};
        }
        return {std::move(output), false};
    }
    if (type == "mcpToolCall") {
        // An error with a message wins over the status and the result. An error without one falls
        // through to the result's content, where the status alone decides.
        if (const json* error = JSONMembers::object(item, "error")) {
            if (auto message = JSONMembers::string(*error, "message")) {
                return {*message, true};
            }
        }
        const json* result = JSONMembers::object(item, "result");
        return {partTexts(result ? JSONMembers::member(*result, "content") : nullptr), status == "failed"};
    }
    if (type == "dynamicToolCall") {
        std::string text = partTexts(JSONMembers::member(item, "contentItems"));
        // A failed status outranks `success`. With another status, `success: false` still marks an
        // error, and a missing `success` counts as fine.
        if (status == "failed") {
            return {std::move(text), true};
        }
        if (auto success = JSONMembers::boolean(item, "success")) {
            return {std::move(text), !*success};
        }
        return {std::move(text), false};
    }
    // Reached by the types without a branch above, such as file changes, image views and searches:
    // their result is a fixed word, or empty text on success.
    if (status == "declined") {
        return {"Declined", true};
    }
    if (status == "failed") {
        return {"Failed", true};
    }
    return {"", false};
}

std::optional<std::vector<CodexItems::Change>> CodexItems::fileChanges(const json& item) {
    const json* changes = JSONMembers::array(item, "changes");
    if (!changes) {
        return std::nullopt;
    }
    std::vector<Change> list;
    // Checked for the whole array before anything is built, so one element that is no object
    // discards the list and lets messages() fall back to the remembered changes.
    for (const auto& change : *changes) {
        if (!change.is_object()) {
            return std::nullopt;
        }
    }
    for (const auto& change : *changes) {
        // A missing kind, or one without a string type, is taken as an update.
        std::string kind = "update";
        std::optional<std::string> movePath;
        if (const json* kindObject = JSONMembers::object(change, "kind")) {
            kind = JSONMembers::string(*kindObject, "type").value_or("update");
            movePath = JSONMembers::string(*kindObject, "move_path");
        }
        list.push_back({JSONMembers::string(change, "path").value_or(""), std::move(kind), std::move(movePath)});
    }
    return list;
}

AgentMessage CodexItems::agentMessage(const std::string& id, std::string text) {
    return AgentMessage{id, AgentMessage::Role::assistant, {AgentBlock::text(std::move(text))}, std::nullopt, id};
}

std::optional<AgentMessage> CodexItems::userMessage(const std::string& id, const json& item) {
    std::vector<AgentBlock> blocks;
    const json* content = JSONMembers::array(item, "content");
    // Starts as false when there is no content, which keeps the loop below from dereferencing a
    // null pointer. One part that is no object voids the whole content.
    bool allObjects = content != nullptr;
    if (content) {
        for (const auto& part : *content) {
            allObjects = allObjects && part.is_object();
        }
    }
    if (allObjects) {
        for (const auto& part : *content) {
            auto type = JSONMembers::string(part, "type");
            if (!type) {
                continue;
            }
            if (*type == "text") {
                blocks.push_back(AgentBlock::text(stringOrEmpty(part, "text")));
            } else if (*type == "localImage" || *type == "image") {
                // The block is made without the image's path or data; it marks just the place of
                // the picture among the texts.
                blocks.push_back(AgentBlock::image());
            }
        }
    }
    // Content with no text or image part gives no message at all, and messages() then returns an
    // empty list.
    if (blocks.empty()) {
        return std::nullopt;
    }
    return AgentMessage{id, AgentMessage::Role::user, std::move(blocks), std::nullopt, std::nullopt};
}

AgentMessage CodexItems::toolMessage(const std::string& id, std::string name, JSONValue input) {
    return AgentMessage{id, AgentMessage::Role::assistant,
                        {AgentBlock::toolUse(id, std::move(name), std::move(input))}, std::nullopt, id};
}

AgentMessage CodexItems::resultMessage(const std::string& id, std::string content, bool isError) {
    // The suffix keeps this message's id apart from the call's: item "c1" gives "c1" and
    // "c1/result". The block inside carries the plain "c1", which ties it to the tool call.
    return AgentMessage{id + "/result", AgentMessage::Role::user,
                        {AgentBlock::toolResult(id, std::move(content), isError)}, std::nullopt, std::nullopt};
}

} // namespace korvanta::agent
