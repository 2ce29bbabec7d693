#include "agent/Claude/ClaudeMessage.hpp"

#include "agent/Conversation/JSONMembers.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta::agent {

namespace {

std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto* value = JSONMembers::member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The "type" of a content element, or null when the element is no map with a string type.
const std::string* typeOf(const nlohmann::json& element) {
    const auto* type = JSONMembers::member(element, "type");
    return type != nullptr && type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
}

} // namespace

std::vector<AgentBlock> ClaudeMessage::blocks(const nlohmann::json* content) {
    std::vector<AgentBlock> out;
    if (content == nullptr) {
        return out;
    }
    if (content->is_string()) {
        out.push_back(AgentBlock::text(content->get<std::string>()));
        return out;
    }
    if (!content->is_array()) {
        return out;
    }
    for (const auto& element : *content) {
        const std::string* type = typeOf(element);
        if (type == nullptr) {
            continue;
        }
        if (*type == "text") {
            out.push_back(AgentBlock::text(stringMember(element, "text")));
        } else if (*type == "tool_use" || *type == "server_tool_use") {
            const auto* input = JSONMembers::member(element, "input");
            out.push_back(AgentBlock::toolUse(stringMember(element, "id"), stringMember(element, "name"),
                                              input != nullptr ? JSONValue(*input) : JSONValue(JSONValue::Object{})));
        } else if (*type == "tool_result") {
            const auto* isError = JSONMembers::member(element, "is_error");
            out.push_back(AgentBlock::toolResult(stringMember(element, "tool_use_id"),
                                                 resultText(JSONMembers::member(element, "content")),
                                                 isError != nullptr && isError->is_boolean() && isError->get<bool>()));
        } else if (*type == "thinking" || *type == "redacted_thinking") {
            out.push_back(AgentBlock::thinking());
        } else if (*type == "image") {
            out.push_back(AgentBlock::image());
        }
    }
    return out;
}

std::string ClaudeMessage::resultText(const nlohmann::json* content) {
    if (content == nullptr) {
        return {};
    }
    if (content->is_string()) {
        return content->get<std::string>();
    }
    if (!content->is_array()) {
        return {};
    }
    std::vector<std::string> parts;
    for (const auto& element : *content) {
        const std::string* type = typeOf(element);
        if (type == nullptr) {
            continue;
        }
        if (*type == "text") {
            parts.push_back(stringMember(element, "text"));
        } else if (*type == "image") {
            parts.emplace_back("[Image]");
        } else if (*type == "tool_reference") {
            const auto* name = JSONMembers::member(element, "tool_name");
            parts.push_back("Loaded " + (name != nullptr && name->is_string() ? name->get<std::string>()
                                                                                 : std::string("a tool")));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += parts[i];
    }
    return joined;
}

std::optional<std::string> ClaudeMessage::tag(std::string_view name, std::string_view text) {
    std::string opening = "<" + std::string(name) + ">";
    auto start = text.find(opening);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    start += opening.size();
    std::string closing = "</" + std::string(name) + ">";
    auto end = text.find(closing, start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return TextRules::trimmed(text.substr(start, end - start));
}

std::optional<std::string> ClaudeMessage::displayPrompt(std::string_view text) {
    std::string trimmed = TextRules::trimmed(text);
    if (!trimmed.starts_with('<')) {
        return trimmed;
    }
    auto name = tag("command-name", trimmed);
    if (!name) {
        return std::nullopt;
    }
    auto arguments = tag("command-args", trimmed).value_or(std::string());
    if (arguments.empty()) {
        return name;
    }
    return *name + " " + arguments;
}

bool ClaudeMessage::isInterruption(std::string_view text) {
    return text.starts_with(interruption.substr(0, interruption.size() - 1));
}

} // namespace korvanta::agent
