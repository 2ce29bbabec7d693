#include "app/Composer/IconDragItems.hpp"

#include <nlohmann/json.hpp>

#include "core/Base/JSONWriter.hpp"

namespace korvanta::app {

std::string IconDragItems::encode() const {
    nlohmann::json list = nlohmann::json::array();
    for (const IconDrag& icon : icons) {
        list.push_back({{"set", icon.set}, {"slug", icon.slug}});
    }
    return JSONWriter::compact({{"icons", std::move(list)}});
}

std::optional<IconDragItems> IconDragItems::decode(std::string_view data) {
    nlohmann::json payload = nlohmann::json::parse(data, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) {
        return std::nullopt;
    }
    auto list = payload.find("icons");
    if (list == payload.end() || !list->is_array()) {
        return std::nullopt;
    }
    IconDragItems items;
    items.icons.reserve(list->size());
    for (const nlohmann::json& element : *list) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        auto set = element.find("set");
        auto slug = element.find("slug");
        if (set == element.end() || slug == element.end() || !set->is_string() || !slug->is_string()) {
            return std::nullopt;
        }
        items.icons.push_back({set->get<std::string>(), slug->get<std::string>()});
    }
    return items;
}

} // namespace korvanta::app
