#include "core/Store/IconSet.hpp"

#include "core/Base/JSONDecode.hpp"
#include "core/Store/Project.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

nlohmann::json IconSet::toJSON() const {
    return {{"schema", Project::currentSchema},
            {"id", id},
            {"title", title},
            {"created", StateCoding::formatDate(created)},
            {"chat", chat.empty() ? nlohmann::json::object() : nlohmann::json(chat)},
            {"chatHistory", chatHistory.empty() ? nlohmann::json::object() : nlohmann::json(chatHistory)},
            {"archived", archived}};
}

IconSet IconSet::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    if (auto schema = JSONDecode::optionalInteger(json, "schema"); schema && *schema > Project::currentSchema) {
        throw StoreError::newerSchema(*schema);
    }
    IconSet set;
    set.id = JSONDecode::string(json, "id");
    set.title = JSONDecode::string(json, "title");
    set.created = JSONDecode::date(json, "created");
    set.chat = JSONDecode::stringMap(json, "chat");
    set.chatHistory = JSONDecode::stringListMap(json, "chatHistory");
    set.archived = JSONDecode::optionalBoolean(json, "archived").value_or(false);
    return set;
}

} // namespace korvanta
