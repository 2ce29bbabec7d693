#include "core/Store/IconRef.hpp"

#include "core/Base/JSONDecode.hpp"

namespace korvanta {

nlohmann::json IconRef::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    if (set) {
        json["set"] = *set;
    }
    if (icon) {
        json["icon"] = *icon;
    }
    if (path) {
        json["path"] = *path;
    }
    return json;
}

IconRef IconRef::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "for a reference");
    return {JSONDecode::optionalString(json, "set"), JSONDecode::optionalString(json, "icon"),
            JSONDecode::optionalString(json, "path")};
}

} // namespace korvanta
